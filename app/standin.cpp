/*
 * Answers the shell's commands and tile requests when there is no document back end.
 * make_standin_backend bundles a command handler, a tile source and two document callbacks into
 * the Backend it returns. Commands that close windows are carried out through the WindowHost,
 * closing a document or cancelling a flow succeeds with nothing to do, and the other known
 * commands fail with a message. No state is kept between calls.
 */
#include "standin.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace vellum::app {
namespace {

// The size must match the list: with fewer names the rest of the array would be empty strings, and
// an empty command would count as known.
constexpr std::array<std::string_view, 75> kCommandNames = {
    "open_document", "save_document", "save_document_as", "close_document", "undo_cmd", "redo_cmd",
    "close_window", "close_window_by_label", "move_page_cmd", "rotate_page_cmd", "delete_page_cmd",
    "set_crop_box_cmd", "insert_blank_page_cmd", "crop_pages_cmd", "rotate_pages_cmd", "delete_pages_cmd",
    "duplicate_pages_cmd", "reorder_pages_cmd", "extract_pages_cmd", "merge_documents_cmd",
    "split_document_cmd", "plan_split_cmd", "list_page_annotations", "add_annotation_cmd",
    "delete_annotation_cmd", "add_vector_signature_cmd", "add_image_signature_cmd",
    "outline_typed_signature_cmd", "list_signatures_cmd", "select_text_cmd", "text_selection_quads_cmd",
    "search_document_cmd", "document_outline_cmd", "list_form_fields_cmd", "fill_form_fields_cmd",
    "create_form_field_cmd", "update_form_field_cmd", "form_field_style_cmd", "list_text_runs_cmd",
    "edit_text_run_cmd", "move_text_run_cmd", "list_paragraphs_cmd", "edit_paragraph_cmd",
    "list_image_placements_cmd", "move_image_cmd", "redact_areas_cmd", "scan_for_redaction_cmd",
    "redact_page_cmd", "compress_document_cmd", "image_survey_cmd", "encrypt_document_cmd",
    "apply_watermark_cmd", "number_pages_cmd", "ocr_page_sizes_cmd", "ocr_add_text_layer_cmd",
    "ocr_document_cmd", "flatten_document_cmd", "remove_markup_cmd", "document_properties_cmd",
    "set_document_properties_cmd", "compare_documents_cmd", "export_docx_cmd", "export_xlsx_cmd",
    "document_table_count_cmd", "export_markdown_cmd", "export_text_cmd", "document_has_text_cmd",
    "export_page_images_cmd", "create_pdf_from_images_cmd", "export_xfdf_cmd", "import_xfdf_cmd",
    "load_flows_cmd", "save_flows_cmd", "run_flow_cmd", "cancel_flow_cmd",
};

class StandInCommands final : public commands::CommandHandler {
 public:
  explicit StandInCommands(commands::WindowHost& windows) : windows_(windows) {}

  // Returns false without responding for a name outside the table; otherwise it responds exactly
  // once, before returning true.
  bool handle(commands::Call call, commands::Responder respond) override {
    const auto& name = call.command;
    if (std::find(kCommandNames.begin(), kCommandNames.end(), name) == kCommandNames.end()) return false;
    if (name == "close_window") {
      windows_.destroy_calling_window();
      respond({true, "null"});
    } else if (name == "close_window_by_label") {
      // With exceptions off, text that is not JSON gives a discarded value, which is no object.
      // Bad arguments or a missing label thus close nothing and still succeed.
      const auto args = nlohmann::json::parse(call.args_json, nullptr, false);
      if (args.is_object() && args.contains("label") && args["label"].is_string()) {
        windows_.destroy_window(args["label"].get<std::string>());
      }
      respond({true, "null"});
    } else if (name == "close_document" || name == "cancel_flow_cmd") {
      respond({true, "null"});  // nothing is open, nothing runs
    } else {
      // dump turns the message into a JSON string, quotes and escapes included, as the successful
      // replies are JSON text too.
      respond({false, nlohmann::json(name + " is not available yet: this build has no document back end").dump()});
    }
    return true;
  }

  // Names the two commands that destroy windows; a new branch in handle that uses windows_ belongs
  // here as well.
  bool needs_main_loop(const std::string& command) const override {
    return command == "close_window" || command == "close_window_by_label";
  }

 private:
  // Not owned: the host must outlive this handler.
  commands::WindowHost& windows_;
};

class StandInTiles final : public shell::TileSource {
 public:
  // Calls done before returning, with 404 whatever the handle, since no document is ever open.
  void render(const shell::TileRequest& request, shell::TileDone done) override {
    done(shell::TileFailure{404, "unknown document handle " + std::to_string(request.handle)});
  }
};

}  // namespace

shell::Backend make_standin_backend(shell::ShellServices services) {
  shell::Backend backend;
  backend.commands = std::make_shared<StandInCommands>(services.windows);
  backend.tiles = std::make_shared<StandInTiles>();
  backend.has_dirty_documents = [] { return false; };
  backend.close_all_documents = [] {};
  return backend;
}

}  // namespace vellum::app
