// MD5 through caredigest: known vectors, arbitrary update splits, a real file
// against md5sum, and the library's export list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/md5_text.h"
#include "digest/caredigest.h"
#include "support/care_root.h"

namespace {

std::string RunAndRead(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

std::string ToUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Test suite of the MD5 definition.
struct Vector {
    const char* text;
    const char* digest;
};
const Vector kVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(Md5Text, KnownVectorsAsUpperCaseText) {
    for (const auto& v : kVectors) EXPECT_EQ(care::Md5HexUpper(std::string_view(v.text)), v.digest) << v.text;
}

TEST(Md5Text, UpdatesInAnyPiecesGiveTheSameDigest) {
    const std::string text = kVectors[6].text;
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
        TX_MD5_CTX ctx;
        ASSERT_EQ(TxMD5Init(&ctx), 1);
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_EQ(TxMD5Update(&ctx, text.data() + at, std::min(piece, text.size() - at)), 1);
        unsigned char digest[TX_MD5_DIGEST_LENGTH];
        ASSERT_EQ(TxMD5Final(digest, &ctx), 1);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
        EXPECT_STREQ(hex, kVectors[6].digest) << "pieces of " << piece;
    }
}

TEST(Md5Text, ContextIsReusableAfterFinalAndRefusedWhenNotInitialised) {
    TX_MD5_CTX ctx{};
    unsigned char digest[TX_MD5_DIGEST_LENGTH];
    EXPECT_EQ(TxMD5Update(&ctx, "abc", 3), 0);
    EXPECT_EQ(TxMD5Final(digest, &ctx), 0);
    EXPECT_EQ(std::vector<unsigned char>(digest, digest + 16), std::vector<unsigned char>(16, 0));

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(TxMD5Init(&ctx), 1);
        ASSERT_EQ(TxMD5Update(&ctx, "abc", 3), 1);
        ASSERT_EQ(TxMD5Final(digest, &ctx), 1);
        EXPECT_EQ(digest[0], 0x90);
        EXPECT_EQ(digest[15], 0x72);
    }
}

TEST(Md5Text, FileDigestAgreesWithMd5sum) {
    if (!std::filesystem::exists("/usr/bin/md5sum")) GTEST_SKIP() << "md5sum is not installed";
    care::test::CareRoot root;
    // A few MiB of arbitrary bytes, with every byte value and an odd length.
    std::vector<uint8_t> data(3 * 1024 * 1024 + 77);
    std::mt19937 rng(1321);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const auto path = root.Path() / "blob.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());

    const std::string line = RunAndRead("/usr/bin/md5sum '" + path.string() + "'");
    ASSERT_GE(line.size(), 32u);
    EXPECT_EQ(care::Md5HexUpper(data), ToUpper(line.substr(0, 32)));
}

TEST(Md5Text, LibraryExportsOnlyTheDigestFunctions) {
    const std::filesystem::path lib = std::filesystem::path(CARE_BIN_DIR) / "libcaredigest.so";
    ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
    if (!std::filesystem::exists("/usr/bin/nm")) GTEST_SKIP() << "nm is not installed";
    // Defined dynamic symbols, sorted by name.
    const std::string out =
        RunAndRead("/usr/bin/nm -D --defined-only --format=just-symbols '" + lib.string() + "' | sort");
    std::string names;
    for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string name = out.substr(at, end - at);
        if (!name.empty()) names += name + " ";
    }
    EXPECT_EQ(names, "TxMD5Final TxMD5Init TxMD5Update ");
}

}  // namespace
