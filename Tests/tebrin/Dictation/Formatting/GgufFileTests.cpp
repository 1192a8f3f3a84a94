// The model file check before the runtime is given a file: the header read with bounds, and the
// file refused when it is no regular file, not GGUF, cut short, or longer than its tensors need.
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// A GGUF file written field by field, so that each case can make its header lie in one place.
struct GgufWriter {
    std::string bytes;
    void u32(uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void u64(uint64_t v) { bytes.append(reinterpret_cast<const char*>(&v), 8); }
    void text(const std::string& s) {
        u64(s.size());
        bytes += s;
    }
};

struct Tensor {
    std::string name;
    std::vector<int64_t> extent;
    uint32_t type = 0;  // F32
    int64_t offset = -1;  // -1: the right one
};

struct Shape {
    uint32_t version = 3;
    uint32_t alignment = 32;
    size_t vocabulary = 3;  // strings in a metadata array
    std::vector<Tensor> tensors = {{"a", {8, 2}}, {"b", {256, 1}, 12}};  // F32 16x4 bytes, Q4_K 144 bytes
    bool nestedArray = false;
    std::vector<std::pair<std::string, uint32_t>> shape;  // keys of the model's shape, as u32
};

// The whole file, tensor data included (zeros), and the size a complete one has.
std::string gguf(const Shape& shape) {
    GgufWriter w;
    w.bytes = "GGUF";
    w.u32(shape.version);
    w.u64(shape.tensors.size());
    w.u64(3 + shape.shape.size());
    for (const auto& [key, value] : shape.shape) {
        w.text(key);
        w.u32(4);
        w.u32(value);
    }
    w.text("general.architecture");
    w.u32(8);
    w.text("llama");
    w.text("general.alignment");
    w.u32(4);
    w.u32(shape.alignment);
    w.text("tokenizer.ggml.tokens");
    w.u32(9);
    w.u32(shape.nestedArray ? 9 : 8);
    w.u64(shape.vocabulary);
    for (size_t i = 0; i < shape.vocabulary; ++i) w.text("token" + std::to_string(i % 1000));
    const int64_t align = shape.alignment;
    int64_t offset = 0;
    for (const Tensor& t : shape.tensors) {
        w.text(t.name);
        w.u32(uint32_t(t.extent.size()));
        for (int64_t e : t.extent) w.u64(uint64_t(e));
        w.u32(t.type);
        w.u64(uint64_t(t.offset >= 0 ? t.offset : offset));
        uint64_t n = t.type == 12 ? uint64_t(t.extent[0]) / 256 * 144 : uint64_t(t.extent[0]) * 4;
        for (size_t d = 1; d < t.extent.size(); ++d) n *= uint64_t(t.extent[d]);
        offset += int64_t((n + uint64_t(align) - 1) / uint64_t(align) * uint64_t(align));
    }
    if (!shape.tensors.empty()) w.bytes.resize((w.bytes.size() + align - 1) / align * align, '\0');
    if (offset > 0 && offset < (1 << 24)) w.bytes.resize(w.bytes.size() + size_t(offset), '\0');  // a lie has no data
    return w.bytes;
}

std::string problemOf(const std::string& bytes) {
    auto result = GgufFile::readHeader(bytes);
    if (auto* problem = std::get_if<GgufFile::Problem>(&result))
        return *problem == GgufFile::Problem::truncated ? "truncated" : "notGguf";
    const auto& layout = std::get<GgufFile::Layout>(result);
    return layout.completeBytes == int64_t(bytes.size()) ? "complete" : "size " + std::to_string(layout.completeBytes);
}

TEST(GgufFile, TheHeaderIsReadWithinItsBounds) {
    const std::string good = gguf({});
    auto layout = std::get<GgufFile::Layout>(GgufFile::readHeader(good));
    EXPECT_EQ(layout.tensorCount, 2);
    EXPECT_EQ(layout.completeBytes, int64_t(good.size()));
    EXPECT_EQ(layout.requiredBytes, layout.dataStart + 64 + 144);  // the last tensor needs no padding

    auto lie = [](auto change) {
        Shape shape;
        change(shape);
        return problemOf(gguf(shape));
    };
    struct Case {
        std::string name, expected, got;
    };
    for (const Case& c : std::vector<Case>{
             {"header cut short", "truncated", problemOf(good.substr(0, 100))},
             {"magic alone", "truncated", problemOf("GG")},
             {"text", "notGguf", problemOf("not a model at all")},
             {"empty", "truncated", problemOf("")},
             {"version 1", "notGguf", lie([](Shape& s) { s.version = 1; })},
             {"version 4", "notGguf", lie([](Shape& s) { s.version = 4; })},
             {"alignment not a power of two", "notGguf", lie([](Shape& s) { s.alignment = 48; })},
             {"alignment 64", "complete", lie([](Shape& s) { s.alignment = 64; })},
             {"an array of arrays", "notGguf", lie([](Shape& s) { s.nestedArray = true; })},
             {"a tensor at the wrong offset", "notGguf", lie([](Shape& s) { s.tensors[1].offset = 0; })},
             {"an unknown tensor type", "notGguf", lie([](Shape& s) { s.tensors[0].type = 4; })},
             {"a row not whole blocks", "notGguf", lie([](Shape& s) { s.tensors[1].extent = {100, 1}; })},
             {"five dimensions", "notGguf", lie([](Shape& s) { s.tensors[0].extent = {1, 1, 1, 1, 1}; })},
             {"a negative extent", "notGguf", lie([](Shape& s) { s.tensors[0].extent = {-8, 2}; })},
             {"a tensor of 2^70 bytes", "notGguf", lie([](Shape& s) { s.tensors[0].extent = {1 << 30, 1 << 30, 1 << 10}; })},
             {"a long tensor name", "notGguf", lie([](Shape& s) { s.tensors[0].name = std::string(64, 'x'); })},
             {"no tensors", "complete", lie([](Shape& s) { s.tensors.clear(); })},
         })
        EXPECT_EQ(c.got, c.expected) << c.name;

    // The model's shape, as its keys state it for its architecture, is what the runtime's memory
    // bound is made of; a value no model has is not taken.
    const auto shaped = std::get<GgufFile::Layout>(GgufFile::readHeader(gguf(Shape{
        .vocabulary = 151936,
        .shape = {{"qwen2.block_count", 28}, {"qwen2.embedding_length", 1536}, {"qwen2.attention.head_count", 12},
                  {"qwen2.attention.head_count_kv", 2}, {"qwen2.attention.key_length", 4000000000u}}})));
    EXPECT_EQ(shaped.layers, 28);
    EXPECT_EQ(shaped.width, 1536);
    EXPECT_EQ(shaped.heads, 12);
    EXPECT_EQ(shaped.kvHeads, 2);
    EXPECT_EQ(shaped.headWidth, 0);
    EXPECT_EQ(shaped.vocabulary, 151936);
    EXPECT_EQ(layout.layers, 0);

    // Counts and lengths that promise more than there is end at the bytes' end, taking nothing.
    std::string huge = good;
    std::fill_n(huge.begin() + 8, 8, '\xff');  // tensor count 2^64-1
    EXPECT_EQ(problemOf(huge), "notGguf");
    huge = good;
    std::fill_n(huge.begin() + 16, 7, '\x7f');  // a key count near 2^63
    huge[23] = 0;
    EXPECT_EQ(problemOf(huge), "truncated");
    huge = good;
    std::fill_n(huge.begin() + 24, 7, '\x7f');  // the first key's length
    EXPECT_EQ(problemOf(huge), "truncated");
}

struct GgufFileCheck : testing::Test {
    test::TempDir dir;
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
};

TEST_F(GgufFileCheck, RefusesWhatTheRuntimeWouldHangOnOrLoadForNothing) {
    const std::string good = gguf({});
    const fs::path sparse = write("sparse-tail.gguf", good);
    ASSERT_EQ(::truncate(sparse.c_str(), off_t(10'000'000'000)), 0);  // a 10 GB sparse tail
    const fs::path fifo = dir / "fifo.gguf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.gguf");
    fs::create_symlink(dir / "model.gguf", dir / "link.gguf");

    struct Case {
        fs::path file;
        std::optional<std::string> expected;
    };
    const std::string size = ModelStore::sizeLabel(int64_t(good.size()));
    for (const Case& c : std::vector<Case>{
             {write("model.gguf", good), std::nullopt},
             {dir / "link.gguf", std::nullopt},
             {write("cut.gguf", good.substr(0, good.size() - 100)),
              "cut.gguf is " + ModelStore::sizeLabel(int64_t(good.size() - 100)) + "; a complete one is " + size + "."},
             {sparse, "sparse-tail.gguf is 10.0 GB; a complete one is " + size + "."},
             {write("text.gguf", "{\"not\": \"a model\"}"), "text.gguf is not a GGUF model file."},
             {write("empty.gguf", ""), "empty.gguf is not a GGUF model file."},
             {write("header.gguf", good.substr(0, 60)), "header.gguf is not a GGUF model file."},
             {fifo, "fifo.gguf is not a regular file."},
             {dir / "folder.gguf", "folder.gguf is not a regular file."},
             {dir / "missing.gguf", "missing.gguf cannot be read: No such file or directory"},
         }) {
        // A pipe nobody writes to must not hold the check.
        auto checked = std::async(std::launch::async, [&] { return GgufFile::problem(c.file); });
        ASSERT_EQ(checked.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.file;
        EXPECT_EQ(checked.get(), c.expected) << c.file;
    }
}

TEST_F(GgufFileCheck, AHeaderLargerThanTheFirstReadIsReadWhole) {
    Shape shape;
    shape.vocabulary = 400'000;  // about 6 MB of strings, as a large vocabulary has
    const std::string big = gguf(shape);
    ASSERT_GT(big.size(), size_t(4) << 20);
    EXPECT_EQ(GgufFile::problem(write("big.gguf", big)), std::nullopt);
    EXPECT_EQ(GgufFile::problem(write("big-cut.gguf", big.substr(0, size_t(5) << 20))), "big-cut.gguf is not a GGUF model file.");
}

TEST(GgufFile, SizesReadAsAPersonReadsThem) {
    EXPECT_EQ(ModelStore::sizeLabel(885'098), "886 KB");
    EXPECT_EQ(ModelStore::sizeLabel(512'000'000), "512 MB");
    EXPECT_EQ(ModelStore::sizeLabel(1'117'320'736), "1.1 GB");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
