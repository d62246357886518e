// The end of a compressed answer, told by its own stream, fed in pieces of
// any size.
#include "DownloaderTestSupport.h"

#include "downloader/CodedAnswerEnd.h"

#include <gtest/gtest.h>

#include <string>

using namespace downloader;
using downloader_test::Compressed;
using State = CodedAnswerEnd::State;

namespace {

// Feeds the bytes in order to one fresh object and asks for the result only after the last piece,
// which may be shorter than the others. An empty input makes no Feed call, so its state is that of
// an untouched object. The piece must not be 0, or the loop would never advance.
State Follow(const std::string& bytes, std::size_t piece)
{
    CodedAnswerEnd end;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        end.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    return end.Result();
}

} // namespace

TEST(CodedAnswerEnd, WholeCutBrokenOrNotCoded)
{
    std::string text;
    // The running number keeps the rows different, so the compressed form stays long enough for
    // the cuts below: substr(240) throws if gzip has fewer than 240 bytes.
    for (int i = 0; i < 3000; ++i)
        text += "0.5|" + std::to_string(i) + "|20|60.0|30|12.0|12.5|10|-5\n";
    const std::string gzip = Compressed(text), zlib = Compressed(text, false);
    // The gzip cut lacks just the last byte of its trailer, so all the text is there and the state
    // is still Open. The damaged case overwrites bytes 40 to 239 and keeps the total length.
    const struct {
        const char* name;
        std::string bytes;
        State state;
    } cases[] = {
        {"gzip", gzip, State::Ended},
        {"zlib", zlib, State::Ended},
        {"two members", gzip + Compressed("more\n"), State::Ended},
        {"gzip cut", gzip.substr(0, gzip.size() - 1), State::Open},
        {"gzip cut in its header", gzip.substr(0, 5), State::Open},
        {"zlib cut", zlib.substr(0, zlib.size() / 2), State::Open},
        {"one byte", gzip.substr(0, 1), State::Open},
        {"nothing", "", State::Open},
        {"bytes after the end", gzip + "\n", State::Broken},
        {"a member cut after another", gzip + gzip.substr(0, 30), State::Open},
        {"damaged", gzip.substr(0, 40) + std::string(200, '\xAB') + gzip.substr(240), State::Broken},
        {"text", text, State::NotCoded},
        {"a page", "<html><body>", State::NotCoded},
    };
    // The size plus 1 gives the whole input in one call and stays above 0 for the empty case.
    for (const auto& c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.bytes.size() + 1})
            EXPECT_EQ(Follow(c.bytes, piece), c.state) << c.name << " in pieces of " << piece;
}

TEST(CodedAnswerEnd, AStreamThatInflatesPastTheLimitIsTooLarge)
{
    // Whole or cut, a stream that gives more than the limit is not followed
    // further; one within it ends as it does.
    const std::string text(100000, 'x');
    const std::string gzip = Compressed(text);
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, gzip.size()}) {
        const auto follow = [&](const std::string& bytes, std::uint64_t limit) {
            CodedAnswerEnd end(limit);
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                end.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            return end.Result();
        };
        // The text is 100000 bytes, so a limit of 99999 is passed by one byte, while a limit of
        // exactly 100000 still ends normally.
        EXPECT_EQ(follow(gzip, 99999), State::TooLarge) << piece;
        // Without its last 8 bytes, the gzip trailer, the stream could not reach Ended, yet the
        // limit decides first.
        EXPECT_EQ(follow(gzip.substr(0, gzip.size() - 8), 50000), State::TooLarge) << piece;
        EXPECT_EQ(follow(gzip, 100000), State::Ended) << piece;
    }
    EXPECT_EQ(Follow(downloader_test::InflatesPastOneGibibyte(), 1 << 16), State::TooLarge);
}
