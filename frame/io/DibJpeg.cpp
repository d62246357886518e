// The JPEG codec of the memory bitmap, on libjpeg's 6b interface.
//
// libjpeg reports a fatal error by calling the error manager's exit, which
// here jumps back to the codec function with longjmp. Nothing between the
// setjmp and the library calls may own a resource through a destructor: the
// jump would skip it. The codec functions therefore hold only plain data
// (the library's structs, the FILE, pointers) and objects made before the
// setjmp, which the jump does not leave; buffers come from the library's own
// pools, which jpeg_destroy frees.
#include "frame/io/DibImage.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>
#include <sys/stat.h>

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub; // first: libjpeg sees only this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a file cut short decodes with grey for the missing part) are
// kept, not written to the error stream.
void JpegKeepMessage(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
}

void InstallErrorManager(JpegErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegKeepMessage;
    err.message[0] = 0;
}

// The compressed bytes, gathered in memory so that the file is replaced
// whole once the picture is encoded.
struct JpegBytesDestination {
    jpeg_destination_mgr pub; // first: libjpeg sees only this part
    std::string bytes;
    JOCTET block[16384];
};

void StartBytes(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegBytesDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = sizeof dest->block;
}

boolean TakeFullBlock(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegBytesDestination*>(cinfo->dest);
    dest->bytes.append(reinterpret_cast<const char*>(dest->block), sizeof dest->block);
    StartBytes(cinfo);
    return TRUE;
}

void TakeLastBlock(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegBytesDestination*>(cinfo->dest);
    dest->bytes.append(reinterpret_cast<const char*>(dest->block), sizeof dest->block - dest->pub.free_in_buffer);
}

void InstallBytesDestination(j_compress_ptr cinfo, JpegBytesDestination& dest)
{
    dest.pub.init_destination = StartBytes;
    dest.pub.empty_output_buffer = TakeFullBlock;
    dest.pub.term_destination = TakeLastBlock;
    cinfo->dest = &dest.pub;
}

} // namespace

bool CDibImage::LoadFile(const std::string& path, int imageType)
{
    m_nImageType = imageType;
    if (imageType != kJpeg)
        return false;
    CDibJpeg jpeg;
    jpeg.TakeOver(*this);
    if (jpeg.LoadJpegFile(path)) {
        TakeOver(jpeg);
        return true;
    }
    Free();
    std::memcpy(m_szErrorText, jpeg.m_szErrorText, sizeof m_szErrorText);
    std::memcpy(m_szFileName, jpeg.m_szFileName, sizeof m_szFileName);
    return false;
}

bool CDibImage::SaveJpeg(const std::string& path, int imageType)
{
    m_nImageType = imageType;
    if (imageType != kJpeg)
        return false;
    CDibJpeg jpeg;
    jpeg.Borrow(*this);
    const bool written = jpeg.EncodeJpeg(path);
    std::memcpy(m_szErrorText, jpeg.m_szErrorText, sizeof m_szErrorText);
    std::memcpy(m_szFileName, jpeg.m_szFileName, sizeof m_szFileName);
    return written;
}

bool CDibImage::LoadJpegFile(const std::string& path)
{
    m_szErrorText[0] = 0;
    KeepFileName(path);
    // The file named by the caller is decoded, whatever its length: a name
    // too long to keep must not make the previous file be read.
    std::FILE* file = platform::OpenReadStream(path);
    if (!file) {
        SetErrorText("The file cannot be opened");
        return false;
    }
    return DecodeJpeg(file);
}

bool CDibImage::DecodeJpeg(std::FILE* file)
{
    Free();
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = &err.pub;
    InstallErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        Free();
        SetErrorText(err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    const char* refusal = nullptr;
    // Four-component pictures would not fit rows of three bytes a pixel.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        refusal = "CMYK and YCCK pictures are not supported";
    // Huffman coding spends at least one bit on the DC difference of every
    // 8 × 8 block: a file holds at most 512 pixels a byte. A size beyond it
    // is refused before the bitmap is allocated (arithmetic coding, which
    // cameras do not write, is held to the same bound).
    struct stat st {};
    const std::int64_t fileLength = ::fstat(fileno(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    if (!refusal && !frame::FileCanHoldPixels(fileLength, 0,
                                              std::int64_t{cinfo.image_width} * cinfo.image_height / 512))
        refusal = "The picture is larger than the file can hold";
    if (!refusal) {
        jpeg_start_decompress(&cinfo);
        const int components = cinfo.output_components;
        if (components != 1 && components != 3)
            refusal = "Only grey and colour pictures are supported";
        else if (!Create(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                         8 * components))
            refusal = "The picture is too large";
    }
    if (refusal) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        Free();
        SetErrorText(refusal);
        return false;
    }

    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        SetGreyTable();
    } else if (cinfo.quantize_colors && GetColorTable()) {
        for (int i = 0; i < cinfo.actual_number_of_colors && i < 256; ++i) {
            const int r = cinfo.colormap[0][i];
            const int g = cinfo.out_color_components > 1 ? cinfo.colormap[1][i] : r;
            const int b = cinfo.out_color_components > 2 ? cinfo.colormap[2][i] : g;
            SetTableEntry(i, r, g, b);
        }
    }
    const int height = GetHeight();
    while (cinfo.output_scanline < cinfo.output_height) {
        // The top line of the picture goes into the last row of the block.
        JSAMPROW row = m_pBits + static_cast<std::size_t>(height - 1 - static_cast<int>(cinfo.output_scanline)) *
                                     static_cast<std::size_t>(m_nStride);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (cinfo.output_components == 3) {
        for (int y = 0; y < height; ++y) {
            unsigned char* p = Row(y);
            for (int x = 0; x < GetWidth(); ++x, p += 3) {
                const unsigned char red = p[0];
                p[0] = p[2];
                p[2] = red;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    m_szErrorText[0] = 0;
    return true;
}

bool CDibImage::EncodeJpeg(const std::string& path)
{
    m_szErrorText[0] = 0;
    KeepFileName(path);
    if (!m_pDib) {
        SetErrorText("The bitmap is empty");
        return false;
    }
    // The file is replaced whole: a picture that fails midway leaves the
    // earlier file as it was.
    std::unique_ptr<platform::AtomicFileWriter> writer;
    try {
        writer = std::make_unique<platform::AtomicFileWriter>(path);
    } catch (const platform::FileError&) {
        SetErrorText("The file cannot be created");
        return false;
    }
    JpegBytesDestination destination;
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = &err.pub;
    InstallErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        SetErrorText(err.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    InstallBytesDestination(&cinfo, destination);
    cinfo.image_width = static_cast<JDIMENSION>(GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(GetHeight());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, m_nJpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The row buffer comes from the library's pool: freed by jpeg_destroy,
    // also after a jump.
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                   static_cast<JDIMENSION>(3 * GetWidth()), 1);
    const int height = GetHeight();
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = height - 1 - static_cast<int>(cinfo.next_scanline);
        JSAMPROW out = buffer[0];
        if (GetBitsPerPixel() == 24) {
            const unsigned char* p = Row(y);
            for (int x = 0; x < GetWidth(); ++x, p += 3) {
                out[3 * x] = p[2];
                out[3 * x + 1] = p[1];
                out[3 * x + 2] = p[0];
            }
        } else {
            // Palette pixels of every depth through their index: a 1- or
            // 4-bit row holds fewer bytes than pixels.
            for (int x = 0; x < GetWidth(); ++x) {
                const std::uint32_t rgb = GetTableEntry(GetPixelIndex(x, y));
                out[3 * x] = static_cast<JSAMPLE>((rgb >> 16) & 255);
                out[3 * x + 1] = static_cast<JSAMPLE>((rgb >> 8) & 255);
                out[3 * x + 2] = static_cast<JSAMPLE>(rgb & 255);
            }
        }
        jpeg_write_scanlines(&cinfo, buffer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    try {
        writer->Write(destination.bytes);
        writer->Commit();
    } catch (const platform::FileError&) {
        SetErrorText("The file could not be written");
        return false;
    }
    return true;
}
