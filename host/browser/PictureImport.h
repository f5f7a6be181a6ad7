#pragma once

#include <string>
#include <string_view>

// Turns a picture the user chose into the JPEG file the engines read. JPEG
// files pass as they are (recognised by FF D8 FF); PNG files (by their
// signature) and HEIF/HEIC photos (by their "ftyp" box, as libheif reads
// them) are decoded and written as baseline JPEG at quality kImportQuality.
// Transparent pixels of a PNG are laid on white; a HEIC photo comes out
// turned and mirrored as its file says it is shown. Nothing here prints.
//
// A picture larger than the import needs (its fit into kImportSide x
// kImportSide, where the creation engine shrinks it anyway) is shrunk by the
// largest whole factor that keeps at least that size (ShrunkPicture.h): a PNG
// row by row, so that a small file declaring 20000 x 20000 pixels never
// takes the memory of its full size; a HEIC photo from its decoded picture,
// which may hold at most kMaxHeifPixels. At most kConversionsAtOnce
// conversions run at once; the others wait for their turn.

enum class UploadKind { kJpeg, kPng, kHeif, kUnknown };

constexpr int kImportQuality = 95;
constexpr unsigned kImportSide = 2880;
constexpr unsigned long long kMaxHeifPixels = 64ull << 20;
constexpr int kConversionsAtOnce = 2;

// The kind of picture the bytes start as.
UploadKind uploadKindOf(std::string_view bytes);

// Fills `jpeg` with the picture as a JPEG file and answers true; otherwise
// answers false with `error` saying why in one short line ("not a JPEG, PNG
// or HEIC picture", "cannot read the PNG picture: ...", ...).
bool pictureAsJpeg(std::string_view bytes, std::string& jpeg, std::string& error);

// The most conversions that have run at once in this process (for tests).
int mostConversionsAtOnce();
