#include "catalog/ReaderSupport.h"

#include "catalog/CatalogExtractor.h"

#include "platform/CRuntime.h"
#include "platform/FileFinder.h"
#include "platform/Prompter.h"

namespace catalog {

std::string CataloguePath(const std::string& folder, const std::string& relative)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return platform::ResolveNoCase(path + relative);
}

bool Opens(const std::string& path)
{
    platform::File file;
    return file.TryOpen(path, platform::File::Mode::Read);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ReaderBuffers& Buffers()
{
    thread_local ReaderBuffers buffers;
    return buffers;
}

namespace {

// An old extract that cannot be written over (read-only) is replaced, as is
// a missing one.
platform::File OpenedExtract(const std::string& path)
{
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Write)) {
        platform::RemoveFile(path);
        file.Open(path, platform::File::Mode::Create);
    }
    return file;
}

} // namespace

// The old extract's blocks are written over and the file is cut to its new
// length at the end. Removing it and creating it again costs more than the
// reading (the system frees its blocks and takes fresh ones), and a file
// truncated to nothing and rewritten makes some file systems push its blocks
// to the disc at once. An extraction that fails or is stopped deletes the
// file, so no old record outlives it.
ExtractWriter::ExtractWriter() : m_file(OpenedExtract(CatalogExtractPath())), m_buffer(Buffers().records)
{
    m_file.Seek(0);
    if (m_buffer.size() != kFlushSize)
        m_buffer.resize(kFlushSize);
}

void ExtractWriter::AddRecords(std::string_view records)
{
    if (m_used > 0) {
        m_file.Write(m_buffer.data(), m_used);
        m_used = 0;
    }
    m_blocks.push_back(records);
    m_blockBytes += records.size();
    if (m_blockBytes >= kBlockFlushSize)
        WriteBlocks();
}

void ExtractWriter::WriteBlocks()
{
    m_file.WriteBlocks(m_blocks.data(), m_blocks.size());
    m_blocks.clear();
    m_blockBytes = 0;
}

void ExtractWriter::Finish()
{
    Flush();
    // An extract as long as the old one (a field read again) needs no cut,
    // which costs the file system more than finding that out.
    if (m_file.Length() != m_file.Position())
        m_file.SetLength(m_file.Position());
    m_file.Close();
}

void ExtractWriter::Flush()
{
    if (!m_blocks.empty())
        WriteBlocks();
    m_file.Write(m_buffer.data(), m_used);
    m_used = 0;
}

} // namespace catalog

namespace catalog {

int ReportMissingCatalogueFile(const char* name, const std::string& path)
{
    platform::ShowMessage(std::string("Error! Not found file with catalog ") + name + ". Name of file is " + path,
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
    platform::RemoveFile(CatalogExtractPath());
    return kExtractMissingFile;
}

std::string ZoneNumber(int zone)
{
    return platform::Format("%03d", zone);
}

} // namespace catalog
