// Page organisation: the ten edits of an open document, each committed as an incremental
// update under a new handle, and extracting, merging and splitting into new files. The page
// arithmetic and every check are the session's.

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "answers.hpp"
#include "table.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/session/page_edits.hpp"
#include "vellum/session/pages.hpp"

namespace vellum::commands {

namespace {

using std::uint32_t;
using std::uint64_t;
using PageList = std::vector<uint32_t>;

session::MoveDirection direction_of(records::MoveDirection direction) {
  return direction == records::MoveDirection::Up ? session::MoveDirection::Up : session::MoveDirection::Down;
}

Answer move_page_cmd(const Invocation& in) {
  return with_arguments<uint64_t, uint32_t, records::MoveDirection>(
      in, {"handle", "pageIndex", "direction"}, [&](uint64_t handle, uint32_t index, records::MoveDirection direction) {
        return answer_doc_info(session::session_move_page(in.state(), handle, index, direction_of(direction)));
      });
}

Answer rotate_page_cmd(const Invocation& in) {
  return with_arguments<uint64_t, uint32_t, std::int32_t>(
      in, {"handle", "pageIndex", "deltaDegrees"}, [&](uint64_t handle, uint32_t index, std::int32_t delta) {
        return answer_doc_info(session::session_rotate_page(in.state(), handle, index, delta));
      });
}

Answer delete_page_cmd(const Invocation& in) {
  return with_arguments<uint64_t, uint32_t>(in, {"handle", "pageIndex"}, [&](uint64_t handle, uint32_t index) {
    return answer_doc_info(session::session_delete_page(in.state(), handle, index));
  });
}

Answer set_crop_box_cmd(const Invocation& in) {
  return with_arguments<uint64_t, uint32_t, records::Rect>(
      in, {"handle", "pageIndex", "rect"}, [&](uint64_t handle, uint32_t index, records::Rect rect) {
        return answer_doc_info(session::session_set_crop_box(in.state(), handle, index, rect));
      });
}

Answer insert_blank_page_cmd(const Invocation& in) {
  return with_arguments<uint64_t, uint32_t, bool>(in, {"handle", "pageIndex", "after"},
                                                  [&](uint64_t handle, uint32_t index, bool after) {
                                                    return answer_doc_info(session::session_insert_blank_page(
                                                        in.state(), handle, index, after));
                                                  });
}

Answer crop_pages_cmd(const Invocation& in) {
  return with_arguments<uint64_t, PageList, records::Rect>(
      in, {"handle", "pageIndices", "rect"}, [&](uint64_t handle, const PageList& pages, records::Rect rect) {
        return answer_doc_info(session::session_crop_pages_checked(in.state(), handle, pages, rect));
      });
}

Answer rotate_pages_cmd(const Invocation& in) {
  return with_arguments<uint64_t, PageList, std::int32_t>(
      in, {"handle", "pageIndices", "deltaDegrees"}, [&](uint64_t handle, const PageList& pages, std::int32_t delta) {
        return answer_doc_info(session::session_rotate_pages_checked(in.state(), handle, pages, delta));
      });
}

Answer delete_pages_cmd(const Invocation& in) {
  return with_arguments<uint64_t, PageList>(in, {"handle", "pageIndices"}, [&](uint64_t handle, const PageList& pages) {
    return answer_doc_info(session::session_delete_pages_checked(in.state(), handle, pages));
  });
}

Answer duplicate_pages_cmd(const Invocation& in) {
  return with_arguments<uint64_t, PageList>(in, {"handle", "pageIndices"}, [&](uint64_t handle, const PageList& pages) {
    return answer_doc_info(session::session_duplicate_pages_checked(in.state(), handle, pages));
  });
}

Answer reorder_pages_cmd(const Invocation& in) {
  return with_arguments<uint64_t, PageList>(in, {"handle", "newOrder"}, [&](uint64_t handle, const PageList& order) {
    return answer_doc_info(session::session_reorder_pages(in.state(), handle, order));
  });
}

session::SplitMode split_mode_of(records::SplitMode mode) {
  return std::visit(
      [](auto& variant) -> session::SplitMode {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, records::SplitEveryN>) {
          return session::SplitEveryN{variant.n};
        } else if constexpr (std::is_same_v<V, records::SplitRanges>) {
          return session::SplitRanges{std::move(variant.spec)};
        } else {
          return session::SplitAtPages{std::move(variant.starts)};
        }
      },
      mode.value);
}

Answer extract_pages_cmd(const Invocation& in) {
  return with_arguments<records::ExtractRequest>(in, {"request"}, [&](records::ExtractRequest request) {
    return answer_doc_info(session::session_extract_pages(
        in.state(), {request.handle, std::move(request.page_indices), std::move(request.output_path)}));
  });
}

Answer merge_documents_cmd(const Invocation& in) {
  return with_arguments<records::MergeRequest>(in, {"request"}, [&](records::MergeRequest request) {
    return answer_doc_info(session::session_merge_documents(
        in.state(), {std::move(request.source_paths), std::move(request.output_path), request.open_handle}));
  });
}

Answer split_document_cmd(const Invocation& in) {
  return with_arguments<records::SplitRequest>(in, {"request"}, [&](records::SplitRequest request) {
    auto written = session::session_split_document(
        in.state(), {request.handle, split_mode_of(std::move(request.mode)), std::move(request.output_dir)});
    return answer_session(std::move(written), [](std::vector<std::string> files) {
      return records::SplitResult{std::move(files)};
    });
  });
}

// Needs no document: the groups a split would make, for the page to show before it splits.
Answer plan_split_cmd(const Invocation& in) {
  return with_arguments<uint32_t, records::SplitMode>(
      in, {"pageCount", "mode"}, [&](uint32_t page_count, records::SplitMode mode) {
        return answer_session(session::plan_split_parts(split_mode_of(std::move(mode)), page_count),
                              [](doc::SplitPlan plan) {
                                std::vector<PageList> groups;
                                groups.reserve(plan.size());
                                for (auto& group : plan) groups.emplace_back(group.begin(), group.end());
                                return groups;
                              });
      });
}

constexpr CommandEntry kEntries[] = {
    {"move_page_cmd", Runs::Inline, &move_page_cmd},
    {"rotate_page_cmd", Runs::Inline, &rotate_page_cmd},
    {"delete_page_cmd", Runs::Inline, &delete_page_cmd},
    {"set_crop_box_cmd", Runs::Inline, &set_crop_box_cmd},
    {"insert_blank_page_cmd", Runs::Inline, &insert_blank_page_cmd},
    {"crop_pages_cmd", Runs::Inline, &crop_pages_cmd},
    {"rotate_pages_cmd", Runs::Inline, &rotate_pages_cmd},
    {"delete_pages_cmd", Runs::Inline, &delete_pages_cmd},
    {"duplicate_pages_cmd", Runs::Inline, &duplicate_pages_cmd},
    {"reorder_pages_cmd", Runs::Inline, &reorder_pages_cmd},
    {"extract_pages_cmd", Runs::Inline, &extract_pages_cmd},
    {"merge_documents_cmd", Runs::Inline, &merge_documents_cmd},
    {"split_document_cmd", Runs::Inline, &split_document_cmd},
    {"plan_split_cmd", Runs::Inline, &plan_split_cmd, false},
};

}  // namespace

std::span<const CommandEntry> page_commands() { return kEntries; }

}  // namespace vellum::commands
