#pragma once
// Whether an answer in a content coding came whole: the service may send its
// answer compressed though the downloader asked for no coding, and such an
// answer ended only by the connection's close has no other sign of its end
// than the end of its own compressed stream.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace downloader {

// Follows the bytes of an answer as they arrive. An answer that starts as a
// gzip member or a zlib stream is inflated, its output dropped; any other
// answer is not looked at past its first bytes.
class CodedAnswerEnd {
public:
    enum class State {
        NotCoded, // the bytes start no gzip member or zlib stream
        Open,     // a stream is under way: the answer stops inside it
        Ended,    // every stream ended, and nothing follows the last
        Broken,   // the bytes are no valid stream
        TooLarge, // they inflate to more than the limit: not followed further
    };

    // maxInflated: more inflated bytes than this are not followed.
    explicit CodedAnswerEnd(std::uint64_t maxInflated = kMaxInflated);
    ~CodedAnswerEnd();
    CodedAnswerEnd(const CodedAnswerEnd&) = delete;
    CodedAnswerEnd& operator=(const CodedAnswerEnd&) = delete;

    void Feed(const char* data, std::size_t size);
    // After the last byte: Open when no byte came after the start.
    State Result() const;

    static constexpr std::uint64_t kMaxInflated = std::uint64_t{1} << 30;
    std::uint64_t MaxInflated() const { return m_maxInflated; }

private:
    struct Stream;
    void Take(const unsigned char* bytes, std::size_t size);
    void Inflate(const unsigned char* bytes, std::size_t size);

    std::unique_ptr<Stream> m_stream;
    State m_state = State::Open;
    unsigned char m_head[2] = {};
    std::size_t m_headSize = 0;
    std::uint64_t m_inflated = 0;
    std::uint64_t m_maxInflated;
};

} // namespace downloader
