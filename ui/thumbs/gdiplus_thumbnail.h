// GDI+ for the thumbnails of the found-file list: started once when the
// program starts and shut down when it ends, and the thumbnail of a picture
// held in memory.
//
// Threads: GdiplusStart and GdiplusStop on the user-interface thread, with
// no thumbnail worker running; MakeGdiplusThumbnail from any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Starts GDI+ once for the process; true when it runs (also when it ran
// already).
bool GdiplusStart();
void GdiplusStop();
bool GdiplusRunning();

// The picture's 56 x 56 thumbnail on a white background as a bitmap the
// caller owns: the bytes go into a growable memory stream, GDI+ decodes
// them and scales them. False (and a null bitmap) when GDI+ does not run or
// any step fails. The caller has checked the picture's declared size.
bool MakeGdiplusThumbnail(const uint8_t* data, size_t size, HBITMAP* bitmap);
