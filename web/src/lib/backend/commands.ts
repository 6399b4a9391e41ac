// The back-end commands this build of the page may call. The built ones come from the command
// table (api.generated.ts); a command not built is never sent: the features that need it stay
// hidden and the refreshes that need it yield nothing.
import { COMMANDS, type CommandName } from './api.generated';

// Commands the page already has a place for but the back end does not build yet. A name the
// back end builds drops out of PlannedCommand by itself, so its calls must then be the typed
// ones of api.generated.ts.
const PLANNED_COMMANDS = [
	'cancel_flow_cmd',
	'create_pdf_from_images_cmd',
	'document_has_text_cmd',
	'document_table_count_cmd',
	'export_docx_cmd',
	'export_markdown_cmd',
	'export_page_images_cmd',
	'export_text_cmd',
	'export_xlsx_cmd',
	'load_flows_cmd',
	'ocr_add_text_layer_cmd',
	'ocr_page_sizes_cmd',
	'redact_areas_cmd',
	'redact_page_cmd',
	'run_flow_cmd',
	'save_flows_cmd',
	'scan_for_redaction_cmd'
] as const;

export type PlannedCommand = Exclude<(typeof PLANNED_COMMANDS)[number], CommandName>;
/** Every command name the page may ask about: built or planned. */
export type AnyCommand = CommandName | PlannedCommand;

export const AVAILABLE_COMMANDS: ReadonlySet<string> = new Set<string>(COMMANDS);

export function commandAvailable(cmd: string): boolean {
	return AVAILABLE_COMMANDS.has(cmd);
}
