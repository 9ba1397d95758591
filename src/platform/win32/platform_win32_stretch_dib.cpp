// StretchDIBits for the OS layer (platform.h) on Win32, unchanged: the panes' drawing.
#include "platform/win32/windows_lean.h"

#include "platform/platform.h"

namespace plat {

int StretchDibToDc(DcHandle dc,
                   int xDest, int yDest, int destWidth, int destHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight,
                   const void* bits, const void* bitmapInfo) {
    return StretchDIBits(static_cast<HDC>(dc), xDest, yDest, destWidth, destHeight,
                         xSrc, ySrc, srcWidth, srcHeight, bits,
                         static_cast<const BITMAPINFO*>(bitmapInfo), DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace plat
