// Folders stand on each other in layers: no chain of #include lines leads
// from a folder back to itself, the platform layer includes nothing of the
// suite above it, and the folders of the window program include and link
// only those below them. A folder is a subfolder of platform/, agent/ or
// desk/, or any other top-level folder; the sources are read from the
// checkout, the symbols from the built objects (nm).
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::map<std::string, std::string>>;   // folder -> folder -> a file that includes

std::string FolderOf(const std::string& path) {
    const auto first = path.find('/');
    if (first == std::string::npos) return path;
    const std::string top = path.substr(0, first);
    if (top != "platform" && top != "agent" && top != "desk") return top;
    const auto second = path.find('/', first + 1);
    // A file at the top of desk/ is the program's entry: it stands with app/.
    if (second == std::string::npos) return top == "desk" ? "desk/app" : top;
    return path.substr(0, second);
}

Graph IncludeGraph(const fs::path& source) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Graph graph;
    for (const char* top : {"common", "platform", "agent", "planner", "link", "digest", "desk", "notifier"}) {
        if (!fs::exists(source / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(source / top)) {
            const auto ext = entry.path().extension();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string file = fs::relative(entry.path(), source).string();
            const std::string from = FolderOf(file);
            std::ifstream in(entry.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, m, include)) continue;
                const std::string to = FolderOf(m[1].str());
                if (to != from && m[1].str().find('/') != std::string::npos) graph[from].emplace(to, file);
            }
        }
    }
    return graph;
}

// A cycle as "a -> b (file) -> ... -> a", or empty.
std::string FindCycle(const Graph& graph) {
    std::map<std::string, int> state;   // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string found;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        if (const auto it = graph.find(node); it != graph.end()) {
            for (const auto& [next, file] : it->second) {
                if (state[next] == 1) {
                    for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p)
                        found += *p + " -> ";
                    found += next + " (last step in " + file + ")";
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (const auto& [node, edges] : graph)
        if (state[node] == 0 && visit(node)) break;
    return found;
}

TEST(FolderLayers, NoIncludeLoopAndThePlatformStandsAlone) {
    const Graph graph = IncludeGraph(CARE_SOURCE_DIR);
    ASSERT_FALSE(graph.empty());
    EXPECT_EQ(FindCycle(graph), "");
    for (const auto& [from, edges] : graph) {
        if (!from.starts_with("platform")) continue;
        for (const auto& [to, file] : edges) EXPECT_TRUE(to.starts_with("platform")) << file << " includes " << to;
    }
}

// The window program from the bottom up: the decoders without Qt, HTTP, the
// shell (settings, strings, seams, downloads), the controls, the main window
// and its page host, the drive views, the function pages, the support
// pieces (About box, report), and where the program is assembled.
const std::vector<std::string> kDeskLayers = {"desk/decode", "desk/net",   "desk/shell",   "desk/controls",
                                              "desk/window", "desk/views", "desk/pages", "desk/support",
                                              "desk/app"};

TEST(FolderLayers, DeskFoldersIncludeOnlyTheLayersBelow) {
    const auto& order = kDeskLayers;
    const auto layer = [&](const std::string& folder) { return std::find(order.begin(), order.end(), folder); };
    const Graph graph = IncludeGraph(CARE_SOURCE_DIR);
    for (const auto& [from, edges] : graph) {
        if (!from.starts_with("desk/")) continue;
        ASSERT_NE(layer(from), order.end()) << from << " has no place among the layers";
        for (const auto& [to, file] : edges)
            if (to.starts_with("desk/")) {
                EXPECT_LT(layer(to), layer(from)) << file << " includes " << to;
            }
    }
}

#ifdef CARE_DESK_OBJECTS
std::string Demangled(const std::string& symbol) {
    int status = 0;
    char* plain = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    const std::string text = status == 0 && plain ? plain : symbol;
    std::free(plain);
    return text;
}

// The folder of the desk source that an object file was built from: its
// path below the target's ".dir/" names the source below the target's
// folder ("window/ssd_dlg.cpp.o"); empty for generated sources.
std::string DeskFolderOfObject(const std::string& object, const std::vector<std::string>& sources) {
    const auto dir = object.find(".dir/");
    if (dir == std::string::npos || !object.ends_with(".o")) return {};
    const std::string tail =
        "/" + fs::path(object.substr(dir + 5, object.size() - dir - 7)).lexically_normal().string();
    std::string found;
    for (const std::string& source : sources)
        if (source.ends_with(tail)) {
            if (!found.empty()) return {};   // ambiguous
            found = FolderOf(source);
        }
    return found;
}
#endif

// A desk folder's code refers only to symbols of its own layer and those
// below, or of libraries outside the desk: a declaration in a lower folder
// whose body sits in a higher one ties the lower folder to it at link time
// even though no include line shows it.
TEST(FolderLayers, DeskFoldersLinkOnlyToTheLayersBelow) {
#ifndef CARE_DESK_OBJECTS
    GTEST_SKIP() << "the user programs are not built here";
#else
    if (!test::ToolAvailable("nm")) GTEST_SKIP() << "nm (binutils) is not installed";
    std::vector<std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CARE_SOURCE_DIR) / "desk"))
        if (entry.path().extension() == ".cpp")
            sources.push_back(fs::relative(entry.path(), CARE_SOURCE_DIR).string());
    const auto layer = [](const std::string& folder) {
        return std::find(kDeskLayers.begin(), kDeskLayers.end(), folder) - kDeskLayers.begin();
    };
    std::map<std::string, std::set<std::string>> definedIn;      // symbol -> folders
    std::map<std::string, std::set<std::string>> usedBy;         // object -> undefined symbols
    std::map<std::string, std::string> folderOf;                 // object -> folder
    std::ifstream list(CARE_DESK_OBJECTS);
    ASSERT_TRUE(list) << CARE_DESK_OBJECTS;
    for (std::string object; std::getline(list, object);) {
        if (object.empty()) continue;
        const std::string folder = DeskFolderOfObject(object, sources);
        if (folder.empty()) continue;
        ASSERT_LT(layer(folder), static_cast<std::ptrdiff_t>(kDeskLayers.size())) << folder << " has no layer";
        const auto symbols = test::RunWithInput({"nm", "-g", object}, "");
        ASSERT_TRUE(symbols) << object;
        folderOf[object] = folder;
        std::istringstream lines(*symbols);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            if (w.size() == 2 && w[0] == "U") usedBy[object].insert(w[1]);
            else if (w.size() == 3 && w[1] != "U" && w[1] != "w" && w[1] != "v") definedIn[w[2]].insert(folder);
        }
    }
    ASSERT_FALSE(folderOf.empty());
    for (const auto& [object, symbols] : usedBy)
        for (const std::string& symbol : symbols) {
            const auto it = definedIn.find(symbol);
            if (it == definedIn.end()) continue;   // outside the desk (Qt, carelink, the C++ library)
            const bool below = std::any_of(it->second.begin(), it->second.end(),
                                           [&](const std::string& f) { return layer(f) <= layer(folderOf[object]); });
            EXPECT_TRUE(below) << object << " uses " << Demangled(symbol) << " of " << *it->second.begin();
        }
#endif
}

TEST(FolderLayers, CycleIsFoundAndNamed) {
    const Graph loop = {{"platform/storage", {{"platform/volumes", "platform/storage/storage.cpp"}}},
                        {"platform/volumes", {{"platform/storage", "platform/volumes/volumes.h"}}}};
    EXPECT_EQ(FindCycle(loop),
              "platform/storage -> platform/volumes -> platform/storage (last step in platform/volumes/volumes.h)");
    EXPECT_EQ(FindCycle({{"a", {{"b", "a/x.h"}}}, {"b", {{"c", "b/y.h"}}}}), "");
}

}  // namespace
}  // namespace care
