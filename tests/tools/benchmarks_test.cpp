// The benchmark runner behind ./run bench: it runs every benchmark program of
// its folder and nothing else there, keeps going past one that fails or is
// skipped, and ends with a line per benchmark. The real benchmarks are only
// listed here; running them is left to ./run bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;

// CARE_SOURCE_DIR comes from the build; the run script and tools/benchmarks.sh are found under it.
const std::string kSource = CARE_SOURCE_DIR;

// A last line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines after the runner's closing "=== benchmarks" heading.
std::vector<std::string> Summary(const std::string& out) {
    // For "x\n=== benchmarks\na_ok: ran" the result is {"a_ok: ran"}; only the first heading
    // switches collection on.
    const auto lines = Lines(out);
    std::vector<std::string> tail;
    bool in = false;
    for (const auto& line : lines) {
        if (in) tail.push_back(line);
        in = in || line == "=== benchmarks";
    }
    return tail;
}

void Script(const fs::path& path, const std::string& body) {
    // The temporary stream is closed at the end of this statement, before the permissions change.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // Replaces the permissions: read, write and execute for the owner only.
    fs::permissions(path, fs::perms::owner_all);
}

TEST(Benchmarks, RunListsEveryBuiltBenchmarkAndNothingElse) {
    const fs::path bench = fs::path(CARE_BIN_DIR).parent_path() / "bench";
    // env sets CARE_BENCH_DIR for the run script alone.
    const ToolRun run = RunTool({"env", "CARE_BENCH_DIR=" + bench.string(), kSource + "/run", "bench", "--list"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> expected;
    std::istringstream names(CARE_BENCHMARKS);
    // CARE_BENCHMARKS is a blank-separated list; sorted because the listing is compared line by
    // line.
    for (std::string name; names >> name;) expected.push_back("would run: " + name);
    std::sort(expected.begin(), expected.end());
    // An empty list would let an empty listing pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Lines(run.out), expected) << "the build folder's CMakeFiles, settings and skin are no benchmarks";
}

class BenchmarkRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder and a settings file beside the scripts that the runner must not take for
        // benchmarks.
        fs::create_directories(dir / "CMakeFiles");
        std::ofstream(dir / "settings.ini") << "[App]\n";
        Script(dir / "a_ok", "echo measured");
        // Exits with the status held in CARE_BENCH_SKIP_STATUS, which the test expects the runner
        // to count as a skip.
        Script(dir / "b_skip", "echo 'b_skip: skipped (needs root)'; exit \"$CARE_BENCH_SKIP_STATUS\"");
    }
    ToolRun Run() { return RunTool({kSource + "/tools/benchmarks.sh", dir.string()}); }

    // Declared before dir, whose initialiser uses root.Path().
    CareRoot root;
    fs::path dir = root.Path() / "bench";
};

TEST_F(BenchmarkRunner, ASkipIsNoFailure) {
    const ToolRun run = Run();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Summary(run.out), (std::vector<std::string>{"a_ok: ran", "b_skip: skipped (needs root)"})) << run.out;
}

TEST_F(BenchmarkRunner, AFailureIsReportedAndTheNextOneStillRuns) {
    Script(dir / "a_fails", "exit 3");
    Script(dir / "c_crashes", "kill -SEGV $$");
    const ToolRun run = Run();
    // The crash reports 139, 128 plus SIGSEGV's 11, as its own status.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Summary(run.out), (std::vector<std::string>{"a_fails: failed with status 3", "a_ok: ran",
                                                          "b_skip: skipped (needs root)",
                                                          "c_crashes: failed with status 139"}))
        << run.out;
}

}  // namespace
}  // namespace care::test
