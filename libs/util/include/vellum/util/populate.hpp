#pragma once
// Memory that is about to be written whole (a bitmap, a table of every object in a file) is
// asked of the kernel in one call, rather than taken one page fault at a time as it is first
// written: on a virtual machine each fault is a trip through the host, and a long document's
// tables and a page's bitmap run to thousands of pages.

#include <cstddef>
#include <vector>

namespace vellum::util {

// Puts the whole pages inside [data, data + bytes) in place, writable. Only a hint: the bytes
// already there are kept, a range under a few pages is left alone, and a kernel without the
// call faults the pages in as they are written, as before.
void populate_for_writing(void* data, std::size_t bytes);

// reserve(count), with the room past the elements already there put in place.
template <typename T>
void reserve_populated(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  populate_for_writing(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

}  // namespace vellum::util
