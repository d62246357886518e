#pragma once
// CDibImage: one picture as a device-independent bitmap in a single memory
// block (the 40-byte information header, the colour table, the pixel rows),
// with the JPEG codec on libjpeg and the usual pixel and palette services.
// The JPEG frame reader decodes its files with it and reads every pixel
// through GetPixelColor.
//
// Rows are stored bottom-up as in every such bitmap: row 0 of the block is
// the bottom line of the picture, and x, y of the pixel operations address
// the block directly (y = 0 is the bottom line). Rows are padded to whole
// 4-byte words. Colours are 0x00RRGGBB unless a member says it takes a
// Windows colour value (0x00BBGGRR); colour-table entries are stored blue,
// green, red, 0.
//
// Drawing to a device, tiling, global-memory blocks, device-dependent
// bitmaps and resources belong to the Windows display and have no
// counterpart here.
#include <cstdint>
#include <cstdio>
#include <string>

// The bitmap information header, kept beside the block and written into its
// first 40 bytes (little-endian).
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;   // 0: uncompressed RGB
    std::uint32_t biSizeImage = 0;     // bytes of the pixel rows
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;       // colour-table entries; 0 for 24 bits
    std::uint32_t biClrImportant = 0;
};

class CDibImage {
public:
    static constexpr int kHeaderBytes = 40;
    static constexpr int kJpeg = 0;  // the one image type served

    // Empty: no block, zeroed header of size 40, empty texts, quality 75.
    CDibImage();
    // Create(width, height, bitsPerPixel).
    CDibImage(int width, int height, int bitsPerPixel);
    // The shape of other: its width, height and depth and a copy of its
    // colour table (up to 256 entries); the pixels are not copied.
    struct ShapeOf {
        const CDibImage& other;
    };
    explicit CDibImage(ShapeOf shape);
    // LoadFile(path, imageType).
    CDibImage(const std::string& path, int imageType);
    CDibImage(const CDibImage&) = delete;
    // Makes this bitmap a copy of other (Copy).
    CDibImage& operator=(const CDibImage& other);
    // Frees the block unless it is borrowed.
    virtual ~CDibImage();

    // Frees the old block and allocates a new one: depth up to 1 bit 1 (2
    // table entries), up to 4 bits 4 (16), up to 8 bits 8 (256), else 24 (no
    // table); stride (width × depth + 31) / 32 × 4. Colour table and pixels
    // are zero. Returns the block, or null (empty bitmap) for a width or
    // height below 1, a block over 4 GB, or no memory.
    unsigned char* Create(int width, int height, int bitsPerPixel);
    // Frees the block (unless borrowed) and returns to the empty state.
    void Free();

    int GetWidth() const { return m_header.biWidth; }
    int GetHeight() const { return m_header.biHeight; }
    int GetBitsPerPixel() const { return m_header.biBitCount; }
    // Header + 4 × colours used + image size: the bytes of the block.
    std::size_t GetBlockSize() const;
    // The first pixel row (the bottom line); null when empty.
    unsigned char* GetBits() const { return m_pBits; }
    // 4 × colours used.
    std::size_t GetColorTableSize() const { return 4u * m_header.biClrUsed; }
    // The colour table (block + 40); null when empty or without table.
    unsigned char* GetColorTable() const;
    bool IsValid() const { return m_pDib != nullptr; }
    bool IsInside(int x, int y) const;

    // Colour of the pixel; palette bitmaps look their index up in the table
    // (0 for an index beyond it). 0 outside the bitmap.
    std::uint32_t GetPixelColor(int x, int y) const;
    // Palette index of a 1-, 4- or 8-bit pixel (4 bits: the high half of
    // the byte for even x; 1 bit: bit 7 - x mod 8 of byte x / 8); 0 outside
    // the bitmap or for 24 bits.
    int GetPixelIndex(int x, int y) const;
    // Stores a palette index (ignored outside or for 24 bits).
    void SetPixelIndex(int x, int y, int index);
    // 24 bits: stores blue, green, red; palette bitmaps: the index of the
    // nearest table colour. Ignored outside the bitmap.
    void SetPixelColor(int x, int y, std::uint32_t rgb);
    // The same with a Windows colour value 0x00BBGGRR.
    void SetPixelColorRef(int x, int y, std::uint32_t colorRef);

    // The table entry nearest to rgb by the squared distance of red, green
    // and blue; an exact match at once, the lowest index on ties; 0 without
    // table.
    int GetNearestIndex(std::uint32_t rgb) const;
    // 0x00RRGGBB of entry index; 0 when index is not below colours used.
    std::uint32_t GetTableEntry(int index) const;
    void GetTableEntry(int index, int& red, int& green, int& blue) const;
    // Write one entry when index (modulo 256) is below colours used.
    void SetTableEntry(int index, int red, int green, int blue);
    void SetTableEntry(int index, std::uint32_t rgb);
    void SetTableEntryRef(int index, std::uint32_t colorRef);
    // Write min(n, colours used) entries: from arrays of red, green and blue
    // (green defaults to red, blue to green); from n red-green-blue triples;
    // from n stored entries (blue, green, red, 0).
    void SetTable(int n, const std::uint8_t* red, const std::uint8_t* green = nullptr,
                  const std::uint8_t* blue = nullptr);
    void SetTableTriples(int n, const std::uint8_t* rgbTriples);
    void SetTableEntries(int n, const std::uint8_t* entries);
    // Entry i = grey i × 256 / colours used.
    void SetGreyTable();
    // Every entry channel becomes (colour × p + old × (100 - p)) / 100, the
    // colour a Windows colour value, p at most 100.
    void BlendTable(std::uint32_t colorRef, int percent);

    // Sets every byte of the pixel rows to value.
    void Fill(std::uint8_t value);
    // Makes this bitmap a copy of other's whole block (header, table,
    // pixels); false when other is empty or memory is short (this bitmap is
    // then empty).
    bool Copy(const CDibImage& other);
    // Frees this block and takes over other's header, block and members;
    // other is left empty.
    void TakeOver(CDibImage& other);
    // Copies other's header and members and borrows its block, which this
    // bitmap will not free; other must outlive the borrower's use of it.
    void Borrow(CDibImage& other);

    // Reverses the order of the rows.
    void FlipVertical();
    // Reverses every row (8 bits by bytes, 24 bits by pixels of three
    // bytes, 1 and 4 bits pixel by pixel).
    void MirrorHorizontal();
    // 24 bits: every pixel byte inverted; palette bitmaps: red, green and
    // blue of every table entry inverted.
    void Invert();
    // grey = (30 red + 59 green + 11 blue) / 100 in all three channels of
    // every 24-bit pixel or of every table entry.
    void ToGrey();
    // Replaces the picture by itself turned by angle degrees (counter-
    // clockwise as the picture is seen) in its bounding box: each pixel takes
    // the source pixel nearest to its turned-back centre; pixels from
    // outside the source are 0. False when empty or memory is short.
    bool Turn(double angleDegrees);

    // Hue, lightness and saturation on a 0..240 scale (hue 160 for greys).
    struct Hls {
        int hue = 0;
        int lightness = 0;
        int saturation = 0;
    };
    static Hls RgbToHls(std::uint32_t rgb);
    static std::uint32_t HlsToRgb(const Hls& hls);

    // Decodes the file at path when imageType is 0 (JPEG): true when
    // decoded; on failure the bitmap is empty and `m_szErrorText` holds the
    // reason (the decoder's message). Another type fails at once.
    bool LoadFile(const std::string& path, int imageType);
    // Writes the bitmap as a JPEG file (quality `m_nJpegQuality`, baseline
    // tables) when imageType is 0; true when written.
    bool SaveJpeg(const std::string& path, int imageType);
    // Opens path and decodes it (DecodeJpeg). Paths of up to 254 characters
    // are also kept in `m_szFileName`; the file decoded is always path.
    bool LoadJpegFile(const std::string& path);
    // Decodes the open file into this bitmap: grey pictures as 8 bits with
    // the grey table, colour pictures as 24 bits (blue, green, red); the top
    // line of the picture goes into the last row. Closes the file. False,
    // with an empty bitmap and the reason in `m_szErrorText`, for a file
    // the decoder cannot read, CMYK and YCCK pictures, and pictures whose
    // block would exceed 4 GB.
    bool DecodeJpeg(std::FILE* file);
    // Writes this bitmap to path as a JPEG of red, green and blue; false
    // when the file cannot be created or the encoder fails.
    bool EncodeJpeg(const std::string& path);

    // ======== Fields ========================================================
    unsigned char* m_pDib = nullptr;          // the whole block; null when empty
    BitmapInfoHeader m_header;                // copy of the block's header
    std::int32_t m_nStride = 0;               // bytes per pixel row
    unsigned char* m_pBits = nullptr;         // first pixel row, inside m_pDib
    CDibImage* m_pBlockOwner = nullptr;       // set when the block is borrowed
    char m_szFileName[256] = {};              // last JPEG file loaded or saved
    std::int32_t m_nImageType = 0;            // image type of the last load or save
    std::uint8_t m_nPixelKind = 0;            // 1 palette (1, 4, 8 bits), 2 24 bits
    char m_szErrorText[256] = {};             // reason of the last failure; empty otherwise
    std::uint8_t m_nJpegQuality = 75;

private:
    void WriteHeaderToBlock();
    void SetErrorText(const char* text);
    void KeepFileName(const std::string& path);
    unsigned char* Row(int y) const { return m_pBits + static_cast<std::size_t>(y) * m_nStride; }
};

// The bitmap that runs the JPEG codec for LoadFile and SaveJpeg.
class CDibJpeg : public CDibImage {
public:
    CDibJpeg() = default;
    ~CDibJpeg() override;
};
