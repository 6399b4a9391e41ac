// The back-end commands this build of the page may call. A command not listed here is never
// sent: the features that need it stay hidden and the refreshes that need it yield nothing.
export const AVAILABLE_COMMANDS: ReadonlySet<string> = new Set([
	'open_document',
	'save_document',
	'save_document_as',
	'close_document',
	'undo_cmd',
	'redo_cmd',
	'close_window',
	'close_window_by_label',
	'move_page_cmd',
	'rotate_page_cmd',
	'delete_page_cmd',
	'set_crop_box_cmd',
	'insert_blank_page_cmd',
	'crop_pages_cmd',
	'rotate_pages_cmd',
	'delete_pages_cmd',
	'duplicate_pages_cmd',
	'reorder_pages_cmd',
	'extract_pages_cmd',
	'merge_documents_cmd',
	'split_document_cmd',
	'plan_split_cmd',
	'search_document_cmd',
	'document_outline_cmd',
	'select_text_cmd',
	'text_selection_quads_cmd',
	'list_form_fields_cmd'
]);

export function commandAvailable(cmd: string): boolean {
	return AVAILABLE_COMMANDS.has(cmd);
}
