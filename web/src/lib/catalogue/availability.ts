// Which tools and actions this build can offer: an entry is offered only when the page has
// its panel or dialog and the back end has every command it calls. The command names are the
// back end's (api.generated.ts), so a misspelt one does not type-check.
import type { CommandName } from '$lib/backend/api.generated';
import { commandAvailable } from '$lib/backend/commands';
import type { EntryId } from './tables';

interface Requirement {
	/** The page has the entry's panel, dialog or handler. */
	built: boolean;
	commands: readonly CommandName[];
}

const R = (built: boolean, ...commands: CommandName[]): Requirement => ({ built, commands });

// Every entry has its row: a new tool, panel or action does not type-check without one.
const REQUIREMENTS: Readonly<Record<EntryId, Requirement>> = {
	// tools
	select: R(true, 'select_text_cmd'),
	erase: R(true, 'delete_annotation_cmd', 'list_annotations_cmd'),
	highlight: R(true, 'add_annotation_cmd', 'text_selection_quads_cmd'),
	underline: R(true, 'add_annotation_cmd', 'text_selection_quads_cmd'),
	strikeOut: R(true, 'add_annotation_cmd', 'text_selection_quads_cmd'),
	note: R(true, 'add_annotation_cmd'),
	ink: R(true, 'add_annotation_cmd'),
	rectangle: R(true, 'add_annotation_cmd'),
	ellipse: R(true, 'add_annotation_cmd'),
	signature: R(true, 'add_annotation_cmd', 'add_vector_signature_cmd', 'add_image_signature_cmd', 'outline_typed_signature_cmd'),
	editText: R(true, 'list_text_runs_cmd', 'edit_text_run_cmd', 'list_paragraphs_cmd', 'edit_paragraph_cmd'),
	moveText: R(true, 'list_text_runs_cmd', 'move_text_run_cmd'),
	moveImage: R(true, 'list_image_placements_cmd', 'move_image_cmd'),
	redact: R(true, 'redact_areas_cmd'),
	addTextField: R(true, 'create_form_field_cmd', 'form_field_style_cmd', 'update_form_field_cmd', 'list_form_fields_cmd'),
	addCheckbox: R(true, 'create_form_field_cmd', 'form_field_style_cmd', 'update_form_field_cmd', 'list_form_fields_cmd'),
	// panels and actions
	comments: R(true, 'list_annotations_cmd'),
	find: R(true, 'search_document_cmd'),
	outline: R(true, 'document_outline_cmd'),
	pages: R(
		true,
		'rotate_pages_cmd',
		'delete_pages_cmd',
		'duplicate_pages_cmd',
		'insert_blank_page_cmd',
		'reorder_pages_cmd',
		'move_page_cmd',
		'set_crop_box_cmd',
		'crop_pages_cmd',
		'extract_pages_cmd',
		'merge_documents_cmd',
		'split_document_cmd',
		'plan_split_cmd'
	),
	forms: R(true, 'list_form_fields_cmd', 'fill_form_fields_cmd'),
	// The panel makes typed signatures too.
	signatures: R(true, 'list_signatures_cmd', 'outline_typed_signature_cmd'),
	compare: R(true, 'compare_documents_cmd'),
	properties: R(true, 'document_properties_cmd', 'set_document_properties_cmd'),
	findRedact: R(true, 'scan_for_redaction_cmd', 'redact_areas_cmd'),
	numbering: R(true, 'number_pages_cmd'),
	watermark: R(true, 'apply_watermark_cmd'),
	ocr: R(true, 'ocr_page_sizes_cmd', 'ocr_add_text_layer_cmd'),
	flatten: R(true, 'flatten_document_cmd'),
	removeMarkup: R(true, 'remove_markup_cmd'),
	markdown: R(true, 'export_markdown_cmd', 'document_has_text_cmd'),
	text: R(true, 'export_text_cmd', 'document_has_text_cmd'),
	saveAs: R(true, 'save_document_as'),
	// This build cannot print.
	print: R(false),
	compress: R(true, 'compress_document_cmd', 'image_survey_cmd'),
	password: R(true, 'encrypt_document_cmd'),
	word: R(true, 'export_docx_cmd', 'document_has_text_cmd'),
	excel: R(true, 'export_xlsx_cmd', 'document_table_count_cmd', 'document_has_text_cmd'),
	pageImages: R(true, 'export_page_images_cmd'),
	flows: R(true, 'load_flows_cmd', 'save_flows_cmd', 'run_flow_cmd', 'cancel_flow_cmd'),
	imagesToPdf: R(true, 'create_pdf_from_images_cmd'),
	merge: R(true, 'merge_documents_cmd'),
	// Without fields it picks the signature tool, so it needs that tool's commands too.
	fillSign: R(
		true,
		'list_form_fields_cmd',
		'fill_form_fields_cmd',
		'add_annotation_cmd',
		'add_vector_signature_cmd',
		'add_image_signature_cmd'
	)
};

export function entryAvailable(id: string, has: (cmd: CommandName) => boolean = commandAvailable): boolean {
	const req = (REQUIREMENTS as Readonly<Record<string, Requirement | undefined>>)[id];
	return req !== undefined && req.built && req.commands.every(has);
}

/** Every tool and action id this build does not offer. */
export function unavailableIds(has: (cmd: CommandName) => boolean = commandAvailable): EntryId[] {
	return (Object.keys(REQUIREMENTS) as EntryId[]).filter((id) => !entryAvailable(id, has));
}
