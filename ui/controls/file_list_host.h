// What the found-file list control and its preview need of the page that
// holds them, and nothing more: the window that roots the preview's popups,
// the scan context, and the list page's few calls (the count line after a
// fill, the thumbnail worker's pause while a preview reads the source). The
// list page implements it; the control includes this header, never a
// window's or a page's, so it sits below both.
//
// Threads: user-interface thread, except Window(), which the preview worker
// also calls for the owner of its failure box.
#pragma once

class CScanContext;
class CvokBaseDuilibWnd;

class CFileListHost {
 public:
  // The skinned window the list is built in: it owns the preview's progress
  // window and information boxes.
  virtual CvokBaseDuilibWnd* Window() = 0;
  // The scan state: the recover mask a fill lists, and the destination and
  // work folder the preview folder follows.
  virtual CScanContext& ScanContext() = 0;

  // A fill listed count rows: the count line and the header tick follow.
  virtual void SetFileCount(int count) = 0;
  // From PauseThumbnails until the matching ResumeThumbnails the thumbnail
  // worker reads nothing from the source disk. PauseThumbnails returns,
  // serving sent messages, once no read of the worker is under way.
  virtual void PauseThumbnails() = 0;
  virtual void ResumeThumbnails() = 0;

  // Pauses the thumbnail worker for a scope.
  class ThumbnailPause {
   public:
    explicit ThumbnailPause(CFileListHost& host) : host_(host) { host_.PauseThumbnails(); }
    ~ThumbnailPause() { host_.ResumeThumbnails(); }
    ThumbnailPause(const ThumbnailPause&) = delete;
    ThumbnailPause& operator=(const ThumbnailPause&) = delete;

   private:
    CFileListHost& host_;
  };

 protected:
  ~CFileListHost() = default;
};
