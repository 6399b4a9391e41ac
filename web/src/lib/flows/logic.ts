// The pure parts of batch flows: the step catalogue and the templates, the words of the back
// end's check of a flow, the texts that describe steps and outcomes, where an added step goes, moving steps, the
// Bates preset, the saved name and the flows file. The step kinds' defaults and the step each
// starts as come from the back end's step table (api.generated.ts).
import {
	FLOW_OUTPUT_DEFAULTS,
	FLOW_STEP_KINDS,
	type Flow,
	type FlowFileResult,
	type FlowIssue,
	type FlowIssueCode,
	type FlowRunSummary,
	type FlowStep,
	type OutputSettings,
	type RedactionCategory,
	type StepOutcome
} from '$lib/backend/api.generated';
import { formatByteSize, pageLabel } from '$lib/doctools/logic';
import { translate as t } from '$lib/i18n';
import { removedWholeText } from '$lib/redact/logic';

export type { Flow, FlowFileResult, FlowRunSummary, FlowStep, OutputSettings, StepOutcome };
export type StepOp = FlowStep['op'];
export type StepOf<O extends StepOp> = Extract<FlowStep, { op: O }>;

/** One progress event of a run. */
export type FlowProgress =
	| { kind: 'fileStarted'; index: number; total: number; name: string }
	| { kind: 'merging'; files: number }
	| { kind: 'fileFinished'; index: number; total: number; result: FlowFileResult };

export interface SavedFlow {
	id: string;
	name: string;
	steps: FlowStep[];
	output: Required<OutputSettings>;
	updatedAt: number;
}

export const UNTITLED = 'Untitled flow';

export interface CatalogueStep {
	op: StepOp;
	label: string;
	detail: string;
	icon: string;
	make: () => FlowStep;
}

export interface CatalogueGroup {
	label: string;
	steps: CatalogueStep[];
}

/** Each kind's step with every key at its default: what a saved step that leaves a key out holds. */
export const STEP_DEFAULTS = Object.fromEntries(Object.entries(FLOW_STEP_KINDS).map(([op, kind]) => [op, kind.defaults])) as {
	readonly [O in StepOp]: Readonly<Required<StepOf<O>>>;
};

/** A new step of the kind, as the page adds it. */
export function newStep<O extends StepOp>(op: O): StepOf<O> {
	return structuredClone(FLOW_STEP_KINDS[op].added) as StepOf<O>;
}

/** A step of the kind with every key at its default, and the keys given. */
export function stepWith<O extends StepOp>(op: O, keys: Partial<StepOf<O>> = {}): StepOf<O> {
	return { ...(structuredClone(FLOW_STEP_KINDS[op].defaults) as StepOf<O>), ...keys };
}

export function defaultNumberPages(): StepOf<'numberPages'> {
	return stepWith('numberPages');
}

/** The catalogue's part of an entry that the back end's table gives: the kind and how a new one starts. */
function kind(op: StepOp): Pick<CatalogueStep, 'op' | 'make'> {
	return { op, make: () => newStep(op) };
}

export const STEP_CATALOGUE: readonly CatalogueGroup[] = [
	{
		label: 'Clean up',
		steps: [
			{
				...kind('redact'),
				label: 'Find & redact',
				detail: 'Remove email addresses, phone numbers, card numbers or words',
				icon: 'text-search'
			},
			{
				...kind('removeMarkup'),
				label: 'Remove markup',
				detail: 'Delete annotations, and pen layers already flattened into the page',
				icon: 'eraser'
			},
			{ ...kind('flatten'), label: 'Flatten', detail: 'Bake markup and form fields into the page', icon: 'layers' },
			{ ...kind('setProperties'), label: 'Set properties', detail: 'Title, author, subject and keywords', icon: 'info' }
		]
	},
	{
		label: 'Pages',
		steps: [
			{ ...kind('rotate'), label: 'Rotate pages', detail: 'Turn every page, or only odd or even ones', icon: 'rotate-cw' },
			{ ...kind('numberPages'), label: 'Page numbers', detail: 'Page numbers or Bates numbers in a margin', icon: 'hash' },
			{ ...kind('watermark'), label: 'Watermark', detail: 'Tile text across every page', icon: 'stamp' }
		]
	},
	{
		label: 'Save',
		steps: [
			{
				...kind('compress'),
				label: 'Compress',
				detail: 'Smaller files, with images reduced to suit the screen or print',
				icon: 'file-archive'
			},
			{
				...kind('protect'),
				label: 'Password protect',
				detail: 'The password is asked for when the flow runs, and never saved',
				icon: 'key'
			},
			{ ...kind('merge'), label: 'Merge into one', detail: 'Join every file, in the order picked', icon: 'combine' },
			{ ...kind('exportMarkdown'), label: 'Export Markdown', detail: 'The text as a .md file — ends the flow', icon: 'file-code' },
			{ ...kind('exportText'), label: 'Export text', detail: 'The text as a .txt file — ends the flow', icon: 'file-text' }
		]
	}
];

const CATALOGUE_BY_OP = new Map(STEP_CATALOGUE.flatMap((g) => g.steps).map((s) => [s.op, s]));

export function catalogueStep(op: StepOp): CatalogueStep {
	return CATALOGUE_BY_OP.get(op)!;
}

export function stepLabel(op: StepOp): string {
	return t(catalogueStep(op).label);
}

export const CATEGORY_LABELS: Readonly<Record<RedactionCategory, string>> = {
	email: 'Email addresses',
	phone: 'Phone numbers',
	ssn: 'US Social Security numbers',
	card: 'Payment card numbers',
	iban: 'IBANs',
	term: 'Words'
};
/** The categories the editor offers ("term" is the words). */
export const OFFERED_CATEGORIES: readonly RedactionCategory[] = ['email', 'phone', 'ssn', 'card', 'iban'];

export interface FlowTemplate {
	id: string;
	name: string;
	detail: string;
	steps: () => FlowStep[];
}

export const FLOW_TEMPLATES: readonly FlowTemplate[] = [
	{
		id: 'share',
		name: 'Prepare for sharing',
		detail: 'Redact email addresses and phone numbers, compress, clear the author',
		steps: () => [
			stepWith('redact', { categories: ['email', 'phone'] }),
			stepWith('compress', { level: 'balanced' }),
			stepWith('setProperties', { author: '' })
		]
	},
	{
		id: 'archive',
		name: 'Archive scans',
		detail: 'Compress as small as possible, then number the pages',
		steps: () => [stepWith('compress', { level: 'smallest' }), defaultNumberPages()]
	}
];

export function newFlowId(now: number = Date.now(), random: () => number = Math.random): string {
	let tail = '';
	for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
	return `flow-${now.toString(36)}-${tail}`;
}

export function newFlow(name: string, steps: FlowStep[], now: number = Date.now()): SavedFlow {
	return { id: newFlowId(now), name, steps, output: { ...FLOW_OUTPUT_DEFAULTS }, updatedAt: now };
}

// ---- The back end's check, in the page's words.

export type { FlowIssue, FlowIssueCode };

export const ISSUE_TEXTS: Readonly<Record<FlowIssueCode, string>> = {
	empty: 'Add at least one step.',
	afterExport: 'Nothing can come after an export — its output is text, not a PDF.',
	afterProtect: 'Nothing can come after a password — the next step couldn’t open the file.',
	secondMerge: 'Only one merge — after it there is a single file.',
	nothingToFind: 'Choose something to find, or type a word.',
	emptyWatermark: 'The watermark needs some text.',
	badRotation: 'Pages turn by 90°, 180° or 270°.'
};

export function issueText(issue: FlowIssue): string {
	return t(ISSUE_TEXTS[issue.code]);
}

/** A step whose output ends the flow (an export, protection), as the back end's step table says. */
const isTerminal = (op: StepOp) => FLOW_STEP_KINDS[op].endsFlow;

// ---- Describing steps.

const count = (n: number, one: string, many: string) => t(n === 1 ? one : many, { count: n });

const PROPERTY_FIELDS = [
	['title', 'Title'],
	['author', 'Author'],
	['subject', 'Subject'],
	['keywords', 'Keywords']
] as const;

export function stepSummary(step: FlowStep): string {
	switch (step.op) {
		case 'rotate': {
			const which = { all: 'all pages', odd: 'odd pages', even: 'even pages' }[step.pages ?? STEP_DEFAULTS.rotate.pages];
			return t('{degrees}° clockwise, {which}', { degrees: step.degrees, which: t(which) });
		}
		case 'compress':
			return t({ lossless: 'Lossless', balanced: 'Balanced', smallest: 'Smallest' }[step.level ?? STEP_DEFAULTS.compress.level]);
		case 'redact': {
			const parts = (step.categories ?? STEP_DEFAULTS.redact.categories).filter((c) => c !== 'term').map((c) => t(CATEGORY_LABELS[c]));
			const words = (step.terms ?? STEP_DEFAULTS.redact.terms).filter((term) => term.trim() !== '').length;
			if (words > 0) parts.push(count(words, '{count} word', '{count} words'));
			return parts.join(', ');
		}
		case 'numberPages': {
			const d = STEP_DEFAULTS.numberPages;
			const first = pageLabel(step.prefix ?? d.prefix, step.startAt ?? d.startAt, step.digits ?? d.digits, step.suffix ?? d.suffix);
			return (step.continueAcrossFiles ?? d.continueAcrossFiles)
				? t('From {first}, continuing across files', { first })
				: t('From {first} in each file', { first });
		}
		case 'setProperties': {
			const parts: string[] = [];
			for (const [key, label] of PROPERTY_FIELDS) {
				const value = step[key];
				if (value === null || value === undefined) continue;
				parts.push(value === '' ? t('{field} cleared', { field: t(label) }) : `${t(label)}: ${value}`);
			}
			return parts.length === 0 ? t('Nothing set yet') : parts.join(' · ');
		}
		case 'flatten': {
			const parts: string[] = [];
			if (step.annotations ?? STEP_DEFAULTS.flatten.annotations) parts.push(t('Markup'));
			if (step.formFields ?? STEP_DEFAULTS.flatten.formFields) parts.push(t('Form fields'));
			return parts.join(', ');
		}
		case 'watermark':
			return `“${step.text}”`;
		case 'protect':
			return t('Asked for when the flow runs');
		case 'merge':
			return t('In the order the files were picked');
		default:
			return '';
	}
}

function pageList(pages: readonly number[]): string {
	return pages.length === 1 ? t('page {pages}', { pages: pages[0] }) : t('pages {pages}', { pages: pages.join(', ') });
}

export function outcomeText(outcome: StepOutcome): string {
	switch (outcome.kind) {
		case 'rotated':
			return t(outcome.pages === 1 ? 'Rotated {count} page by {degrees}°' : 'Rotated {count} pages by {degrees}°', {
				count: outcome.pages,
				degrees: outcome.degrees
			});
		case 'compressed': {
			let text = t('Compressed {before} → {after}', { before: formatByteSize(outcome.before), after: formatByteSize(outcome.after) });
			if (outcome.imagesReduced > 0)
				text +=
					'; ' +
					t(outcome.imagesReduced === 1 ? '{count} image reduced to {dpi} dpi' : '{count} images reduced to {dpi} dpi', {
						count: outcome.imagesReduced,
						dpi: outcome.dpi ?? 0
					});
			return text;
		}
		case 'redacted': {
			const parts = outcome.byCategory.map((c) => `${t(CATEGORY_LABELS[c.category])}: ${c.count}`).join(', ');
			return t(outcome.total === 1 ? 'Redacted {count} item — {parts} ({pages})' : 'Redacted {count} items — {parts} ({pages})', {
				count: outcome.total,
				parts,
				pages: pageList(outcome.pages)
			});
		}
		case 'nothingToRedact':
			return t('Nothing to redact was found');
		case 'pagesWithoutText':
			return t('No text to search on {pages} — scanned pages need OCR first', { pages: pageList(outcome.pages) });
		case 'changedOutside':
			return t('Something outside the redacted areas changed too ({pages}) — check this file', { pages: pageList(outcome.pages) });
		case 'removedWhole':
			return t(
				'Content beside the redacted areas that could not be cut at their edges went with them: {what} ({pages}) — check this file',
				{
					what: removedWholeText(outcome.kinds),
					pages: pageList(outcome.pages)
				}
			);
		case 'numbered':
			return outcome.pages === 1
				? t('Numbered 1 page ({first})', { first: outcome.first })
				: t('Numbered {count} pages ({first} – {last})', { count: outcome.pages, first: outcome.first, last: outcome.last });
		case 'propertiesSet': {
			if (outcome.fields.length === 0) return t('Properties unchanged');
			const labels = Object.fromEntries(PROPERTY_FIELDS) as Record<string, string>;
			return t('Set {fields}', { fields: outcome.fields.map((f) => t(labels[f] ?? f)).join(', ') });
		}
		case 'flattened':
			return t(outcome.flattened === 1 ? 'Flattened {count} annotation or field' : 'Flattened {count} annotations or fields', {
				count: outcome.flattened
			});
		case 'markupRemoved':
			return t('Removed {annotations} {annotationWord} and {layers} {layerWord}', {
				annotations: outcome.annotations,
				annotationWord: t(outcome.annotations === 1 ? 'annotation' : 'annotations'),
				layers: outcome.layers,
				layerWord: t(outcome.layers === 1 ? 'markup layer' : 'markup layers')
			});
		case 'watermarked':
			return t(outcome.pages === 1 ? 'Watermarked {count} page' : 'Watermarked {count} pages', { count: outcome.pages });
		case 'protected':
			return t('Password-protected');
		case 'merged': {
			const files = t(outcome.files === 1 ? '{count} file' : '{count} files', { count: outcome.files });
			const pages = t(outcome.pages === 1 ? '{count} page' : '{count} pages', { count: outcome.pages });
			return outcome.leftOut > 0
				? t('Merged {files} into {pages}; {left} left out after failing', { files, pages, left: outcome.leftOut })
				: t('Merged {files} into {pages}', { files, pages });
		}
		case 'exported':
			return t('Exported {count} characters', { count: outcome.characters });
	}
}

// ---- Editing a step list.

/** Where a new step goes: before a closing export or protect step, unless it is one itself. */
export function addStepIndex(steps: readonly FlowStep[], op: StepOp): number {
	const last = steps.at(-1);
	if (last && isTerminal(last.op) && !isTerminal(op)) return steps.length - 1;
	return steps.length;
}

/** The list with step i moved to j, and the expanded index that follows it; the same list when nothing moves. */
export function moveStep<T>(
	steps: readonly T[],
	from: number,
	to: number,
	expanded: number | null
): { steps: T[]; expanded: number | null } {
	if (from === to || to < 0 || to >= steps.length || from < 0 || from >= steps.length) return { steps: [...steps], expanded };
	const next = [...steps];
	const [moved] = next.splice(from, 1);
	next.splice(to, 0, moved);
	return { steps: next, expanded: expanded === from ? to : expanded };
}

/** The two presets of the page-number step. */
export function applyNumberingPreset(step: StepOf<'numberPages'>, preset: 'pages' | 'bates'): StepOf<'numberPages'> {
	const d = STEP_DEFAULTS.numberPages;
	if (preset === 'pages')
		return { ...step, digits: d.digits, anchor: d.anchor, continueAcrossFiles: d.continueAcrossFiles, prefix: d.prefix };
	return { ...step, digits: 6, anchor: 'bottomRight', continueAcrossFiles: true, prefix: step.prefix ? step.prefix : 'ABC-' };
}

/** The name a flow is saved under. */
export function savedName(name: string): string {
	return name.trim() || t(UNTITLED);
}

/** The step as it is sent: an emptied number field takes the step's default, never null. */
export function sendableStep(step: FlowStep): FlowStep {
	if (step.op !== 'numberPages') return step;
	const whole = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, Math.trunc(v)) : fallback);
	const d = STEP_DEFAULTS.numberPages;
	return { ...step, startAt: whole(step.startAt, d.startAt), digits: Math.min(20, whole(step.digits, d.digits)) };
}

// ---- The flows file.

export function flowsFileText(flows: readonly SavedFlow[]): string {
	return JSON.stringify({ version: 1, flows });
}

/** The saved flows, or null when the text is there but cannot be read. */
export function parseFlowsFile(text: string | null): SavedFlow[] | null {
	if (text === null) return [];
	try {
		const parsed = JSON.parse(text) as { flows?: unknown };
		return Array.isArray(parsed?.flows) ? (parsed.flows as SavedFlow[]) : null;
	} catch {
		return null;
	}
}

// ---- The run.

/** The heading after a run: outputs are the results that are not held for a merge. */
export function outcomeHeading(summary: FlowRunSummary): string {
	const outputs = summary.results.filter((r) => !r.pendingMerge);
	const params = { ok: outputs.filter((r) => r.ok).length, total: outputs.length };
	return summary.cancelled ? t('Stopped — {ok} of {total} written', params) : t('Done — {ok} of {total} written', params);
}

export function hasProtect(steps: readonly FlowStep[]): boolean {
	return steps.some((s) => s.op === 'protect');
}

export function passwordHint(password: string, confirm: string): { text: string; issue: boolean } {
	if (password === '') return { text: t('Enter the password the outputs will need.'), issue: true };
	if (password !== confirm) return { text: t('The passwords don’t match.'), issue: true };
	return { text: t('Used for this run only, and never saved.'), issue: false };
}

export function resultLine(result: FlowFileResult): string | null {
	if (!result.ok) return null;
	if (result.pendingMerge) return t('into the merge');
	const name = result.location ?? result.outputName;
	if (!name) return null;
	return `→ ${name.split(/[\\/]/).pop()} · ${formatByteSize(result.outputSize)}`;
}

export function stepsLine(steps: readonly FlowStep[]): string {
	return steps.map((s) => stepLabel(s.op)).join(' → ');
}
