/*
 * Reads and writes text by line and loads whole files, all on top of File. Bytes pass through
 * undecoded, so the encoding is the caller's concern.
 */
#include "platform/TextLines.h"

#include "platform/FileError.h"

namespace platform {

bool ReadTextLine(File& file, std::string& line)
{
    line.clear();
    unsigned char c;
    bool any = false;
    while (file.ReadByte(c)) {
        any = true;
        if (c == '\n') {
            // Only one "\r" goes: "a\r\r\n" gives "a\r". A "\r" elsewhere in the line stays.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    // True for a last line without its end. After a final "\n" nothing was read, so no extra empty
    // line appears.
    return any;
}

void WriteTextLine(File& file, const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes += text;
    bytes += kLineEnd;
    file.Write(bytes);
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    File file;
    if (!file.TryOpen(path, File::Mode::Read))
        return false;
    try {
        const std::int64_t length = file.Length();
        std::string out;
        // The length is only a hint (the file may change meanwhile): read to
        // the end in blocks.
        out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(length, std::int64_t(1) << 30)));
        char block[65536];
        for (;;) {
            const std::size_t n = file.Read(block, sizeof block);
            if (n == 0)
                break;
            out.append(block, n);
        }
        // Handed over only after the last block, so a failed read never leaves part of the file in
        // bytes.
        bytes = std::move(out);
        return true;
    } catch (const FileError&) {
        bytes.clear();
        return false;
    }
}

} // namespace platform
