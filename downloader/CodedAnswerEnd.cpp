#include "downloader/CodedAnswerEnd.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace downloader {

struct CodedAnswerEnd::Stream {
    z_stream z{};
    bool ready = false;
    ~Stream()
    {
        if (ready)
            inflateEnd(&z);
    }
};

namespace {

// Whether two bytes start a gzip member (RFC 1952) or a zlib stream of
// deflate data (RFC 1950).
bool StartsStream(const unsigned char* b)
{
    const bool gzip = b[0] == 0x1F && b[1] == 0x8B;
    const bool zlib = (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && ((b[0] << 8) | b[1]) % 31 == 0;
    return gzip || zlib;
}

} // namespace

CodedAnswerEnd::CodedAnswerEnd(std::uint64_t maxInflated) : m_maxInflated(maxInflated) {}
CodedAnswerEnd::~CodedAnswerEnd() = default;

void CodedAnswerEnd::Feed(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (m_headSize < 2) {
        // The first two bytes tell whether a stream starts.
        const std::size_t n = std::min(size, 2 - m_headSize);
        std::memcpy(m_head + m_headSize, bytes, n);
        m_headSize += n;
        bytes += n;
        size -= n;
        if (m_headSize < 2)
            return;
        if (!StartsStream(m_head)) {
            m_state = State::NotCoded;
            return;
        }
        Take(m_head, 2);
    }
    if (size > 0 && (m_state == State::Open || m_state == State::Ended))
        Take(bytes, size);
}

void CodedAnswerEnd::Take(const unsigned char* bytes, std::size_t size)
{
    while (size > 0 && m_state != State::Broken && m_state != State::TooLarge) {
        if (m_state == State::Ended) {
            // Members of gzip may follow one another; anything else after
            // the end is no part of a stream.
            if (bytes[0] != 0x1F) {
                m_state = State::Broken;
                return;
            }
            m_stream.reset();
            m_state = State::Open;
        }
        if (!m_stream) {
            m_stream = std::make_unique<Stream>();
            // 15 + 32: a gzip or a zlib header, told apart by inflate.
            if (inflateInit2(&m_stream->z, 15 + 32) != Z_OK) {
                m_state = State::Broken;
                return;
            }
            m_stream->ready = true;
        }
        const std::size_t before = size;
        Inflate(bytes, size);
        const std::size_t used = before - m_stream->z.avail_in;
        bytes += used;
        size -= used;
        if (m_state == State::Open && used == 0)
            return;
    }
}

void CodedAnswerEnd::Inflate(const unsigned char* bytes, std::size_t size)
{
    z_stream& z = m_stream->z;
    unsigned char out[1 << 15];
    z.next_in = const_cast<unsigned char*>(bytes);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        m_inflated += sizeof out - z.avail_out;
        if (m_inflated > m_maxInflated) {
            m_state = State::TooLarge;
            return;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            m_state = State::Broken;
            return;
        }
        if (rc == Z_STREAM_END) {
            m_state = State::Ended;
            return;
        }
        // Everything given was taken and nothing more comes out of it.
        if (z.avail_in == 0 && z.avail_out != 0)
            return;
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            return;
    }
}

CodedAnswerEnd::State CodedAnswerEnd::Result() const
{
    return m_state;
}

} // namespace downloader
