// The whisper model check before a loader is given a file: a model written field by field, so that
// each case can make it lie in one place, refused for what the loader would have trusted; the
// models the tests and benchmarks run whisper with pass; a file that is no regular file is refused
// without waiting for it.
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"

#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using WhisperModelFile::Layout;
using WhisperModelFile::Problem;
using WhisperModelFile::Refusal;

// A model's shape as its header states it, and how its vocabulary and tensors are written.
struct Shape {
    int32_t vocabulary = 51864, audioContext = 6, state = 4, audioHeads = 2, audioLayers = 1;
    int32_t textContext = 32, textState = 4, textHeads = 2, textLayers = 2, mels = 3, ftype = 1;
    int32_t filterMels = 3, filterBins = 201;
    std::vector<std::string> tokens = {"!", "hello", " world", ""};
};

struct Tensor {
    std::string name;
    std::vector<int32_t> extent;  // in ggml's order, the fastest first
    int32_t type = 0;             // 0 F32, 1 F16, 2 Q4_0, 3 Q4_1, 6 Q5_0, 7 Q5_1, 8 Q8_0
};

int64_t dataBytes(const Tensor& tensor) {
    int64_t elements = 1;
    for (int32_t e : tensor.extent) elements *= e;
    switch (tensor.type) {
    case 0: return 4 * elements;
    case 1: return 2 * elements;
    case 8: return elements / 32 * 34;  // a scale and 32 bytes
    default: return elements / 32 * (tensor.type == 2 ? 18 : tensor.type == 3 ? 20 : tensor.type == 6 ? 22 : 24);  // Q4_0, Q4_1, Q5_0, Q5_1
    }
}

// The tensors of a model of `shape`, in the order and the types whisper.cpp's converter writes them.
std::vector<Tensor> tensorsOf(const Shape& s) {
    // The file type's weight type: Q8_0 is file type 7, Q5_0 and Q5_1 are 8 and 9.
    const int32_t fileType = s.ftype % 1000;
    const int32_t matrix = fileType == 7 ? 8 : fileType == 8 ? 6 : fileType == 9 ? 7 : fileType;
    const int32_t w = s.state, t = s.textState, convolution = matrix == 0 ? 0 : 1;
    std::vector<Tensor> all = {{"encoder.positional_embedding", {w, s.audioContext}},
                               {"encoder.conv1.weight", {3, s.mels, w}, convolution},
                               {"encoder.conv1.bias", {1, w}},
                               {"encoder.conv2.weight", {3, w, w}, convolution},
                               {"encoder.conv2.bias", {1, w}},
                               {"encoder.ln_post.weight", {w}},
                               {"encoder.ln_post.bias", {w}}};
    auto attention = [&](const std::string& prefix, int32_t width) {
        all.push_back({prefix + "_ln.weight", {width}});
        all.push_back({prefix + "_ln.bias", {width}});
        for (const char* part : {"query", "key", "value", "out"}) {
            all.push_back({prefix + "." + part + ".weight", {width, width}, matrix});
            if (std::string(part) != "key") all.push_back({prefix + "." + part + ".bias", {width}});
        }
    };
    auto block = [&](const std::string& prefix, int32_t width, bool cross) {
        attention(prefix + ".attn", width);
        if (cross) attention(prefix + ".cross_attn", width);
        all.push_back({prefix + ".mlp_ln.weight", {width}});
        all.push_back({prefix + ".mlp_ln.bias", {width}});
        all.push_back({prefix + ".mlp.0.weight", {width, 4 * width}, matrix});
        all.push_back({prefix + ".mlp.0.bias", {4 * width}});
        all.push_back({prefix + ".mlp.2.weight", {4 * width, width}, matrix});
        all.push_back({prefix + ".mlp.2.bias", {width}});
    };
    for (int32_t i = 0; i < s.audioLayers; ++i) block("encoder.blocks." + std::to_string(i), w, false);
    all.push_back({"decoder.positional_embedding", {t, s.textContext}});
    all.push_back({"decoder.token_embedding.weight", {t, s.vocabulary}, matrix});
    all.push_back({"decoder.ln.weight", {t}});
    all.push_back({"decoder.ln.bias", {t}});
    for (int32_t i = 0; i < s.textLayers; ++i) block("decoder.blocks." + std::to_string(i), t, true);
    return all;
}

struct Writer {
    std::string bytes;
    void i32(int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
};

void writeTensor(Writer& out, const Tensor& tensor) {
    out.i32(int32_t(tensor.extent.size()));
    out.i32(int32_t(tensor.name.size()));
    out.i32(tensor.type);
    for (int32_t e : tensor.extent) out.i32(e);
    out.bytes += tensor.name;
    out.bytes.append(size_t(dataBytes(tensor)), '\1');
}

// The header, mel filters and vocabulary of `shape`, then `tensors`.
std::string model(const Shape& s, const std::vector<Tensor>& tensors) {
    Writer out;
    out.i32(0x67676d6c);
    for (int32_t v : {s.vocabulary, s.audioContext, s.state, s.audioHeads, s.audioLayers, s.textContext, s.textState,
                      s.textHeads, s.textLayers, s.mels, s.ftype})
        out.i32(v);
    out.i32(s.filterMels);
    out.i32(s.filterBins);
    out.bytes.append(size_t(std::max(0, s.filterMels * s.filterBins)) * 4, '\0');
    out.i32(int32_t(s.tokens.size()));
    for (const std::string& token : s.tokens) {
        out.i32(int32_t(token.size()));
        out.bytes += token;
    }
    for (const Tensor& tensor : tensors) writeTensor(out, tensor);
    return out.bytes;
}

std::string model(const Shape& s = {}) { return model(s, tensorsOf(s)); }

// "ok" for a model that passes, else the problem and the refusal's detail.
std::string verdict(std::string_view bytes) {
    const auto checked = WhisperModelFile::check(bytes);
    if (std::holds_alternative<Layout>(checked)) return "ok";
    const Refusal& refusal = std::get<Refusal>(checked);
    return std::string(refusal.problem == Problem::notWhisper ? "not whisper: " : "damaged: ") + refusal.detail;
}

size_t vocabularyOffset() { return 4 + 11 * 4 + 8 + size_t(3 * 201 * 4); }

TEST(WhisperModelFile, AModelOfWhispersShapePassesAndTellsItsShape) {
    const Shape shape;
    const std::string bytes = model(shape);
    const auto checked = WhisperModelFile::check(bytes);
    ASSERT_TRUE(std::holds_alternative<Layout>(checked)) << verdict(bytes);
    const Layout& layout = std::get<Layout>(checked);
    EXPECT_EQ(layout.vocabulary, 51864);
    EXPECT_EQ(layout.tokens, 4);
    EXPECT_EQ(layout.tensorCount, int64_t(tensorsOf(shape).size()));
    EXPECT_EQ(layout.tensorCount, 7 + 15 + 4 + 2 * 24);
    int64_t data = 0;
    for (const Tensor& t : tensorsOf(shape)) data += dataBytes(t);
    EXPECT_EQ(layout.tensorBytes, data);

    // An F32 model (its convolutions F32 too), quantized ones of the quantizer's second version (Q4_0,
    // Q4_1, Q8_0, Q5_0, Q5_1),
    // the multilingual vocabularies and the widest contexts are whisper's as well.
    for (const Shape& other : {Shape{.ftype = 0}, Shape{.state = 32, .textState = 32, .ftype = 2002},
                               Shape{.state = 32, .textState = 32, .ftype = 2003}, Shape{.state = 32, .textState = 32, .ftype = 2007},
                               Shape{.state = 32, .textState = 32, .ftype = 2008}, Shape{.state = 32, .textState = 32, .ftype = 2009},
                               Shape{.vocabulary = 51865, .audioContext = 1500, .textContext = 448},
                               Shape{.vocabulary = 51866}}) {
        SCOPED_TRACE(std::to_string(other.vocabulary) + " " + std::to_string(other.ftype));
        EXPECT_EQ(verdict(model(other)), "ok");
    }
}

// Each case makes the file lie in one place, and the refusal says where: what the loader would
// have trusted (a count, a length, a size) is never handed to it.
TEST(WhisperModelFile, EachLieIsRefusedForWhatItIs) {
    const Shape good;
    const std::string whole = model(good);
    auto shaped = [](auto change) {
        Shape s;
        change(s);
        return verdict(model(s));
    };
    auto tensors = [&](auto change) {
        std::vector<Tensor> all = tensorsOf(good);
        change(all);
        return verdict(model(good, all));
    };
    auto at = [&](std::vector<std::pair<size_t, int32_t>> values) {
        std::string bytes = whole;
        for (const auto& [offset, value] : values) std::memcpy(bytes.data() + offset, &value, 4);
        return verdict(bytes);
    };
    // The first tensor record: its number of dimensions, name length and type, then its extents.
    size_t firstRecord = vocabularyOffset() + 4;
    for (const std::string& token : good.tokens) firstRecord += 4 + token.size();
    // The damage: 4096 random bytes written over the vocabulary.
    std::string randomVocabulary = whole;
    std::mt19937 random(7);
    for (size_t i = 0; i < 4096; ++i) randomVocabulary[vocabularyOffset() + 4 + i] = char(random());

    struct Case {
        std::string name, expected, got;
    };
    for (const Case& c : std::vector<Case>{
             {"empty", "not whisper: ", verdict("")},
             {"another format", "not whisper: ", verdict("GGUF" + whole.substr(4))},
             {"the header cut short", "damaged: the header runs past the end of the file", verdict(whole.substr(0, 20))},
             {"a vocabulary of another tokenizer", "damaged: the vocabulary of 50257 tokens is not whisper's",
              shaped([](Shape& s) { s.vocabulary = 50257; })},
             {"an audio window past 30 s", "damaged: the audio context of 3000", shaped([](Shape& s) { s.audioContext = 3000; })},
             {"a decoder context past 448", "damaged: the text context of 100000", shaped([](Shape& s) { s.textContext = 100000; })},
             {"a decoder context too short for whisper", "damaged: the text context of 2", shaped([](Shape& s) { s.textContext = 2; })},
             {"encoder and decoder of other widths", "damaged: the widths 4 and 8", shaped([](Shape& s) { s.textState = 8; })},
             {"no heads", "damaged: the encoder's 0 heads", shaped([](Shape& s) { s.audioHeads = 0; })},
             {"heads that do not divide the width", "damaged: the decoder's 3 heads", shaped([](Shape& s) { s.textHeads = 3; })},
             {"too many layers", "damaged: the decoder's 1000 layers", shaped([](Shape& s) { s.textLayers = 1000; })},
             {"no mel bands", "damaged: 0 mel bands", shaped([](Shape& s) { s.mels = 0; })},
             {"a file type the loader aborts on", "damaged: the file type 5 ", shaped([](Shape& s) { s.ftype = 5; })},
             {"a negative file type", "damaged: the file type -1 ", shaped([](Shape& s) { s.ftype = -1; })},
             {"a quantized width not whole blocks", "damaged: the width 4 is not whole blocks", shaped([](Shape& s) { s.ftype = 2; })},
             {"mel filters of another size", "damaged: the mel filters are 3 by 400",
              shaped([](Shape& s) { s.filterBins = 400; })},
             {"mel filters for other bands", "damaged: the mel filters are 65536 by 201", at({{4 + 11 * 4, 65536}})},
             {"more tokens than the vocabulary", "damaged: the vocabulary lists 60000 tokens", at({{vocabularyOffset(), 60000}})},
             {"a negative token count", "damaged: the vocabulary lists -1 tokens", at({{vocabularyOffset(), -1}})},
             {"random bytes in the vocabulary", "damaged: vocabulary entry 0 ", verdict(randomVocabulary)},
             {"a token of a gigabyte", "damaged: vocabulary entry 1 is 1073741824 bytes long", at({{vocabularyOffset() + 4 + 4 + 1, 1 << 30}})},
             {"a long token", "damaged: vocabulary entry 0 is 2000 bytes long",
              shaped([](Shape& s) { s.tokens = {std::string(2000, 'a')}; })},
             {"a header wider than its tensors", "damaged: the model's shape needs ",
              verdict(model(Shape{.state = 512, .audioHeads = 8, .textState = 512, .textHeads = 8}, tensorsOf(good)))},
             {"a tensor with five dimensions", "damaged: tensor record 2 has 5 dimensions",
              tensors([](std::vector<Tensor>& t) { t[2].extent = {1, 1, 1, 1, 4}; })},
             {"a tensor longer than the file", "damaged: tensor record 0's data runs past the end of the file",
              at({{firstRecord + 16, 1000000}})},
             {"a tensor of more elements than the loader counts", "damaged: tensor record 0 has more elements",
              at({{firstRecord + 12, 65536}, {firstRecord + 16, 65536}})},
             {"an empty extent", "damaged: tensor record 0 has an extent of 0",
              tensors([](std::vector<Tensor>& t) { t[0].extent = {0, 6}; })},
             {"a nameless tensor", "damaged: tensor record 1 has a name of 0 bytes", tensors([](std::vector<Tensor>& t) { t[1].name = ""; })},
             {"a name of a kilobyte", "damaged: tensor record 1 has a name of 1000 bytes",
              tensors([](std::vector<Tensor>& t) { t[1].name = std::string(1000, 'n'); })},
             {"a type the loader does not know", "damaged: tensor record 3 is of type 4",
              tensors([](std::vector<Tensor>& t) { t[3].type = 4; })},
             {"a tensor missing", "damaged: the file holds 73 tensors, where the model has 74",
              tensors([](std::vector<Tensor>& t) { t.pop_back(); })},
             {"a tensor too many", "damaged: the file holds more than the model's 74 tensors",
              tensors([](std::vector<Tensor>& t) { t.push_back(t.back()); })},
             {"a tensor of another type", "damaged: the tensors hold ",
              tensors([](std::vector<Tensor>& t) { t[1].type = 0; })},
             {"the weights cut short", "damaged: tensor record 73's data runs past the end of the file",
              verdict(whole.substr(0, whole.size() - 3))},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.substr(0, c.expected.size()), c.expected) << c.got;
    }
}

// A read that fails is no verdict on the model: it says the file could not be read, and why.
TEST(WhisperModelFile, AFailedReadIsNoVerdictOnTheModel) {
    const std::string whole = model();
    const auto checked = WhisperModelFile::check(int64_t(whole.size()), [&](int64_t offset, char* into, size_t count) {
        if (offset >= int64_t(vocabularyOffset())) {
            errno = EIO;
            return false;
        }
        std::memcpy(into, whole.data() + offset, count);
        return true;
    });
    ASSERT_TRUE(std::holds_alternative<Refusal>(checked));
    EXPECT_EQ(std::get<Refusal>(checked).problem, Problem::unreadable);
    EXPECT_EQ(std::get<Refusal>(checked).detail, "Input/output error at byte " + std::to_string(vocabularyOffset()));
}

// A model in place of the file: refused at once, for the user by the file's name, when it is a pipe
// nobody writes to, a folder, a sparse terabyte, a damaged model or none at all.
TEST(WhisperModelFile, AFileIsRefusedWithoutWaitingAndNamedForTheUser) {
    test::TempDir dir;
    const fs::path pipe = dir / "ggml-pipe.bin", folder = dir / "ggml-folder.bin", huge = dir / "ggml-huge.bin",
                   damaged = dir / "ggml-damaged.bin", good = dir / "ggml-good.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0);
        ::close(fd);
    }
    const std::string whole = model();
    test::writeFile(damaged, whole.substr(0, whole.size() / 2));
    test::writeFile(good, whole);

    auto refusal = [](const fs::path& path) {
        auto checked = std::async(std::launch::async, [path] { return WhisperModelFile::refusal(path); });
        EXPECT_EQ(checked.wait_for(std::chrono::seconds(20)), std::future_status::ready) << path;
        return checked.get();
    };
    EXPECT_FALSE(refusal(good)) << refusal(good)->detail;
    struct Case {
        fs::path path;
        std::string forUser;
    };
    for (const Case& c : std::vector<Case>{
             {pipe, "ggml-pipe.bin is not a regular file."},
             {folder, "ggml-folder.bin is not a regular file."},
             {huge, "ggml-huge.bin is not a whisper model file (ggml)."},
             {damaged, "ggml-damaged.bin is damaged: its header, vocabulary or weights do not fit a whisper model."},
             {dir / "ggml-none.bin", "ggml-none.bin cannot be read: No such file or directory"},
         }) {
        SCOPED_TRACE(c.path.filename().string());
        const auto refused = refusal(c.path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->forUser, c.forUser);
        EXPECT_FALSE(refused->detail.empty());
    }
}

// The real-format model the tests run whisper-cli and the helper with passes, and the same model
// with the damage does not.
TEST(WhisperModelFile, TheTestsWhisperModelPassesAndItsDamagedCopyDoesNot) {
    test::TempDir dir;
    const auto written = test::writeWhisperTestModel(dir / "model.bin");
    ASSERT_TRUE(written);
    EXPECT_FALSE(WhisperModelFile::refusal(*written));
    std::string bytes = test::readFile(*written);
    std::mt19937 random(3);
    const size_t vocabulary = vocabularyOffset() - size_t(3 * 201 * 4) + size_t(80 * 201 * 4);
    for (size_t i = 0; i < 4096; ++i) bytes[vocabulary + 4 + 1000 + i] = char(random());
    test::writeFile(dir / "damaged.bin", bytes);
    const auto refused = WhisperModelFile::refusal(dir / "damaged.bin");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->detail.find("vocabulary entry"), std::string::npos) << refused->detail;

    // A verdict is kept for the file as it was: the same file written over in place, later, is
    // checked again.
    const auto passed = fs::last_write_time(*written);
    {
        std::fstream same(*written, std::ios::in | std::ios::out | std::ios::binary);
        same.write(bytes.data(), std::streamsize(bytes.size()));
    }
    fs::last_write_time(*written, passed + std::chrono::seconds(2));
    const auto now = WhisperModelFile::refusal(*written);
    ASSERT_TRUE(now);
    EXPECT_NE(now->detail.find("vocabulary entry"), std::string::npos) << now->detail;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
