#pragma once
// The page-images export's stop, held like the flows' run control: cancel_page_images_cmd asks
// it on the main loop, the export reads it before each page, so it stops after the page in hand
// and either keeps the images it wrote or removes them, as the stop asked. Quit and restart stop
// a running export (keeping what it wrote) and wait for it before the documents close.

#include <atomic>

#include "vellum/commands/flow_control.hpp"

namespace vellum::commands {

class ExportStop {
 public:
  // The lifetime of one export.
  FlowRunControl& runs() { return runs_; }

  void request_stop(bool remove_written) {
    remove_written_.store(remove_written);
    runs_.request_cancel();
  }
  bool stop_requested() const { return runs_.cancel_requested(); }
  // What a stop asked for the images already written.
  bool remove_written() const { return remove_written_.load(); }

  void stop_and_wait() {
    remove_written_.store(false);
    runs_.stop_and_wait();
  }

 private:
  FlowRunControl runs_;
  std::atomic<bool> remove_written_{false};
};

}  // namespace vellum::commands
