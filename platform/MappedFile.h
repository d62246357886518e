#pragma once
// A file's bytes mapped into memory, read only, for readers that look at a
// small part of much data and would otherwise copy all of it. A file cut
// short while it is mapped makes the bytes past its new end unreadable: the
// system stops the thread that reads them with SIGBUS. Mapped bytes are
// therefore read only within ReadMapped, which turns that into a failure
// that the reader can recover from (by reading the file instead).
#include "platform/File.h"

#include <cstddef>
#include <string_view>

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole of file, open for reading, as it is now; its identity
    // at that moment goes into identity. False (and nothing mapped) when the
    // file is empty or the system cannot map it (not a regular file, no
    // address space).
    bool Map(const File& file, FileIdentity& identity);
    std::string_view Bytes() const { return {m_data, m_size}; }

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Calls read(context). True when it returned; false when it read a mapped
// byte that the file no longer holds, read being abandoned at that byte. Such
// a read must hold nothing that needs undoing on the way out (no lock, no
// object whose destructor matters, nothing half-changed that the caller
// keeps): the caller throws away what it made and reads the file instead.
// An exception out of read goes on to the caller.
bool ReadMapped(void (*read)(void* context), void* context);

// ReadMapped for a callable.
template <class Read>
bool ReadMapped(Read&& read)
{
    return ReadMapped([](void* context) { (*static_cast<Read*>(context))(); }, &read);
}

} // namespace platform
