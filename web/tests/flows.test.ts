import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { entryAvailable } from '$lib/catalogue/availability';
import {
	addStepIndex,
	applyNumberingPreset,
	defaultNumberPages,
	flowsFileText,
	issueText,
	moveStep,
	newFlowId,
	newStep,
	outcomeHeading,
	outcomeText,
	parseFlowsFile,
	savedName,
	sendableStep,
	stepSummary,
	type FlowStep,
	type StepOutcome
} from '$lib/flows/logic';

const f = frameFixture();
const rotate = (degrees = 90): FlowStep => ({ op: 'rotate', pages: 'all', degrees });
const redact = (categories: ('email' | 'phone' | 'term')[], terms: string[] = []): FlowStep => ({ op: 'redact', categories, terms });

describe('stepSummary', () => {
	it.each<[FlowStep, string]>([
		[rotate(), '90° clockwise, all pages'],
		[{ op: 'rotate', pages: 'odd', degrees: 180 }, '180° clockwise, odd pages'],
		[{ op: 'compress', level: 'smallest' }, 'Smallest'],
		[{ op: 'compress' }, 'Lossless'],
		[redact(['email', 'phone', 'term'], ['a', ' ', 'b']), 'Email addresses, Phone numbers, 2 words'],
		[redact([], ['a']), '1 word'],
		[defaultNumberPages(), 'From 1 in each file'],
		[
			{ ...defaultNumberPages(), prefix: 'ABC-', digits: 6, startAt: 7, continueAcrossFiles: true },
			'From ABC-000007, continuing across files'
		],
		[{ op: 'setProperties', title: '{name} report', author: '', subject: null, keywords: null }, 'Title: {name} report · Author cleared'],
		[{ op: 'setProperties', title: null, author: null, subject: null, keywords: null }, 'Nothing set yet'],
		[{ op: 'flatten', annotations: false, formFields: true }, 'Form fields'],
		[{ op: 'flatten' }, 'Markup, Form fields'],
		[{ op: 'watermark', text: 'DRAFT' }, '“DRAFT”'],
		[{ op: 'protect' }, 'Asked for when the flow runs'],
		[{ op: 'merge' }, 'In the order the files were picked'],
		[{ op: 'exportText' }, '']
	])('%j', (step, want) => expect(stepSummary(step)).toBe(want));
});

describe('outcomeText', () => {
	it.each<[StepOutcome, string]>([
		[{ kind: 'rotated', pages: 1, degrees: 90 }, 'Rotated 1 page by 90°'],
		[{ kind: 'rotated', pages: 3, degrees: 270 }, 'Rotated 3 pages by 270°'],
		[{ kind: 'compressed', before: 2000000, after: 1000000, imagesReduced: 0, dpi: null }, 'Compressed 1.9 MB → 977 KB'],
		[{ kind: 'compressed', before: 2048, after: 1024, imagesReduced: 2, dpi: null }, 'Compressed 2 KB → 1 KB; 2 images reduced to 0 dpi'],
		[
			{
				kind: 'redacted',
				total: 2,
				byCategory: [
					{ category: 'email', count: 1 },
					{ category: 'term', count: 1 }
				],
				pages: [1, 3]
			},
			'Redacted 2 items — Email addresses: 1, Words: 1 (pages 1, 3)'
		],
		[
			{ kind: 'redacted', total: 1, byCategory: [{ category: 'phone', count: 1 }], pages: [2] },
			'Redacted 1 item — Phone numbers: 1 (page 2)'
		],
		[{ kind: 'nothingToRedact' }, 'Nothing to redact was found'],
		[{ kind: 'pagesWithoutText', pages: [4] }, 'No text to search on page 4 — scanned pages need OCR first'],
		[{ kind: 'changedOutside', pages: [1, 3] }, 'Something outside the redacted areas changed too (pages 1, 3) — check this file'],
		[
			{ kind: 'removedWhole', kinds: ['imageSamples', 'text'], pages: [2] },
			'Content beside the redacted areas that could not be cut at their edges went with them: text in a font whose letter widths are unknown, whole pixels of a coarse image (page 2) — check this file'
		],
		[{ kind: 'numbered', pages: 1, first: '7', last: '7' }, 'Numbered 1 page (7)'],
		[{ kind: 'numbered', pages: 3, first: 'A-1', last: 'A-3' }, 'Numbered 3 pages (A-1 – A-3)'],
		[{ kind: 'propertiesSet', fields: [] }, 'Properties unchanged'],
		[{ kind: 'propertiesSet', fields: ['title', 'keywords'] }, 'Set Title, Keywords'],
		[{ kind: 'flattened', flattened: 1, skipped: 0 }, 'Flattened 1 annotation or field'],
		[{ kind: 'markupRemoved', annotations: 2, layers: 1 }, 'Removed 2 annotations and 1 markup layer'],
		[{ kind: 'watermarked', pages: 5 }, 'Watermarked 5 pages'],
		[{ kind: 'protected' }, 'Password-protected'],
		[{ kind: 'merged', files: 3, pages: 9, leftOut: 0 }, 'Merged 3 files into 9 pages'],
		[{ kind: 'merged', files: 1, pages: 1, leftOut: 2 }, 'Merged 1 file into 1 page; 2 left out after failing'],
		[{ kind: 'exported', format: 'text', characters: 12 }, 'Exported 12 characters']
	])('%j', (outcome, want) => expect(outcomeText(outcome)).toBe(want));
});

describe('editing a flow', () => {
	it.each<[string, FlowStep[], FlowStep['op'], number]>([
		['at the end', [rotate()], 'compress', 1],
		['before protect', [redact(['email']), { op: 'protect' }], 'rotate', 1],
		['a merge before an export', [rotate(), { op: 'exportText' }], 'merge', 1],
		['an export after an export', [{ op: 'exportText' }], 'exportMarkdown', 1],
		['into an empty flow', [], 'protect', 0]
	])('adds %s', (_, steps, op, want) => expect(addStepIndex(steps, op)).toBe(want));

	it.each<[number, number, number | null, string[], number | null]>([
		[0, 2, 0, ['b', 'c', 'a'], 2],
		[2, 0, 1, ['c', 'a', 'b'], 1],
		[1, 1, 1, ['a', 'b', 'c'], 1],
		[0, 3, null, ['a', 'b', 'c'], null],
		[1, -1, null, ['a', 'b', 'c'], null]
	])('moves %i to %i', (from, to, expanded, want, wantExpanded) => {
		expect(moveStep(['a', 'b', 'c'], from, to, expanded)).toEqual({ steps: want, expanded: wantExpanded });
	});

	it('the Bates button keeps a prefix and fills an empty one', () => {
		const bates = applyNumberingPreset({ ...defaultNumberPages(), prefix: 'X-' }, 'bates');
		expect([bates.prefix, bates.digits, bates.anchor, bates.continueAcrossFiles]).toEqual(['X-', 6, 'bottomRight', true]);
		expect(applyNumberingPreset(defaultNumberPages(), 'bates').prefix).toBe('ABC-');
		const pages = applyNumberingPreset(bates, 'pages');
		expect([pages.prefix, pages.digits, pages.anchor, pages.continueAcrossFiles]).toEqual(['', 0, 'bottomCenter', false]);
	});

	it.each([
		['   ', 'Untitled flow'],
		['', 'Untitled flow'],
		['  Scans ', 'Scans']
	])('saves %j as %j', (name, want) => expect(savedName(name)).toBe(want));

	it('sends emptied number fields as their defaults', () => {
		const sent = sendableStep({ ...defaultNumberPages(), startAt: null as unknown as number, digits: 99 });
		expect(sent).toMatchObject({ startAt: 1, digits: 20 });
	});

	it('makes ids of the stated shape', () => {
		expect(newFlowId(36 ** 3, () => 0.5)).toBe('flow-1000-iiiiii');
	});
});

describe('the flows file', () => {
	it('reads what it writes, and tells an unreadable file from none', () => {
		const flow = {
			id: 'a',
			name: 'A',
			steps: [rotate()],
			output: { pattern: '{name}.pdf', onConflict: 'keepBoth' as const },
			updatedAt: 1
		};
		expect(parseFlowsFile(flowsFileText([flow]))).toEqual([flow]);
		expect(JSON.parse(flowsFileText([]))).toEqual({ version: 1, flows: [] });
		expect(parseFlowsFile(null)).toEqual([]);
		expect(parseFlowsFile('{"version": 1, "flows": [')).toBeNull();
		expect(parseFlowsFile('{"version": 1}')).toBeNull();
	});

	it('counts outputs, not the files held for the merge', () => {
		const held = {
			inputs: ['a'],
			ok: true,
			error: null,
			pendingMerge: true,
			outputName: null,
			outputKind: 'pdf' as const,
			inputSize: 1,
			outputSize: 1,
			notes: [],
			numberedPages: 0,
			location: null
		};
		const merged = { ...held, inputs: ['a', 'b', 'c'], pendingMerge: false, outputName: 'a-processed.pdf', location: '/o/a-processed.pdf' };
		expect(outcomeHeading({ results: [held, held, held, merged], cancelled: false, summaryLocation: null })).toBe('Done — 1 of 1 written');
		expect(outcomeHeading({ results: [{ ...merged, ok: false }], cancelled: true, summaryLocation: null })).toBe(
			'Stopped — 0 of 1 written'
		);
	});
});

describe('the flows panel state', () => {
	it('is offered with its four commands', () => {
		expect(entryAvailable('flows')).toBe(true);
	});

	it('keeps an unreadable file until the user agrees to replace it', async () => {
		f.bridge.reply('load_flows_cmd', () => '{"version": 1, "flows": [ broken');
		f.bridge.reply('save_flows_cmd', () => null);
		const app = f.makeApp();
		await app.flows.show();
		expect(app.flows.flows).toEqual([]);
		expect(app.flows.error).toContain('could not be read');
		app.flows.startNew();
		const saving = app.flows.saveDraft();
		const question = await f.dialog(app);
		expect(question.message).toContain('flows.json.bak');
		app.dialogs.close(null);
		await saving;
		expect(f.sent('save_flows_cmd')).toHaveLength(0);
		const again = app.flows.saveDraft();
		await f.dialog(app);
		app.dialogs.close('');
		await again;
		expect(f.sent('save_flows_cmd')).toHaveLength(1);
		expect(JSON.parse(f.sent('save_flows_cmd')[0].args.json as string).flows[0].name).toBe('Untitled flow');
	});

	it("shows what the back end's check finds in the draft, as it stands after each change", async () => {
		f.bridge.reply('load_flows_cmd', () => null);
		const held: ((issues: unknown) => void)[] = [];
		f.bridge.reply('check_flow_cmd', () => new Promise((resolve) => held.push(resolve)));
		const app = f.makeApp();
		await app.flows.show();
		app.flows.startNew();
		app.flows.addStep('watermark');
		app.flows.replaceStep(0, { op: 'watermark', text: '\uFEFF' });
		await tick();
		const sent = f.sent('check_flow_cmd').map((c) => (c.args.flow as { steps: FlowStep[] }).steps);
		expect(sent).toEqual([[], [newStep('watermark')], [{ op: 'watermark', text: '\uFEFF' }]]);
		// The answer for the draft as it is now shows; one for an older draft, come late, does not.
		held[2]([{ step: 0, code: 'emptyWatermark' }]);
		held[0]([{ step: null, code: 'empty' }]);
		await tick();
		expect(app.flows.issues).toEqual([{ step: 0, code: 'emptyWatermark' }]);
		expect(issueText(app.flows.issues[0])).toBe('The watermark needs some text.');
	});

	it('keeps each step of the draft under its own key as steps are added, moved and removed', async () => {
		f.bridge.reply('load_flows_cmd', () => null);
		const app = f.makeApp();
		await app.flows.show();
		app.flows.useTemplate({ id: 'x', name: 'Turn', detail: '', steps: () => [rotate(), { op: 'merge' }] });
		const keyOf = (op: string) => app.flows.stepKeys[app.flows.draft!.steps.findIndex((s) => s.op === op)];
		const [rotateKey, mergeKey] = app.flows.stepKeys;
		expect(rotateKey).not.toBe(mergeKey);
		app.flows.moveStep(0, 1);
		expect(app.flows.draft!.steps.map((s) => s.op)).toEqual(['merge', 'rotate']);
		expect([keyOf('merge'), keyOf('rotate')]).toEqual([mergeKey, rotateKey]);
		app.flows.addStep('compress');
		expect(app.flows.stepKeys).toHaveLength(3);
		expect(new Set(app.flows.stepKeys).size).toBe(3);
		expect([keyOf('merge'), keyOf('rotate')]).toEqual([mergeKey, rotateKey]);
		app.flows.removeStep(app.flows.draft!.steps.findIndex((s) => s.op === 'merge'));
		expect(app.flows.stepKeys).toHaveLength(2);
		expect(keyOf('rotate')).toBe(rotateKey);
	});

	it('runs a flow with live rows and sends the stop once', async () => {
		f.bridge.reply('load_flows_cmd', () => null);
		const app = f.makeApp();
		await app.flows.show();
		app.flows.useTemplate({ id: 'x', name: 'Turn', detail: '', steps: () => [rotate(), { op: 'merge' }] });
		app.flows.startRun(app.flows.draft!);
		app.flows.files = [
			{ path: '/a.pdf', name: 'a.pdf' },
			{ path: '/b.pdf', name: 'b.pdf' }
		];
		app.flows.folder = { key: '/out', name: 'out' };
		let finish: (v: unknown) => void = () => {};
		f.bridge.reply('cancel_flow_cmd', () => null);
		f.bridge.reply('run_flow_cmd', () => new Promise((r) => (finish = r)));
		const run = app.flows.run();
		await tick();
		expect(app.flows.rows.map((r) => r.state)).toEqual(['waiting', 'waiting']);
		app.flows.stop();
		app.flows.stop();
		await tick();
		expect(f.sent('cancel_flow_cmd')).toHaveLength(1);
		const sent = f.sent('run_flow_cmd')[0].args as { request: { password: unknown; inputs: string[] }; onProgress: string };
		expect(sent.request.password).toBeNull();
		expect(sent.request.inputs).toEqual(['/a.pdf', '/b.pdf']);
		expect(sent.onProgress).toMatch(/^__CHANNEL__:\d+$/);
		finish({ results: [], cancelled: true, summaryLocation: null });
		await run;
		expect(app.flows.summary?.cancelled).toBe(true);
		expect(app.flows.files).toEqual([]);
	});

	it('shows a run refused by the back end', async () => {
		f.bridge.reply('load_flows_cmd', () => new Rejection({ Io: 'disk gone' }));
		f.bridge.reply('run_flow_cmd', () => new Rejection({ Doc: 'The watermark has no text.' }));
		const app = f.makeApp();
		await app.flows.show();
		app.flows.error = null;
		app.flows.startRun({
			id: 'a',
			name: 'W',
			steps: [{ op: 'watermark', text: '' }],
			output: { pattern: '', onConflict: 'keepBoth' },
			updatedAt: 0
		});
		app.flows.files = [{ path: '/a.pdf', name: 'a.pdf' }];
		app.flows.folder = { key: '/out', name: 'out' };
		await app.flows.run();
		expect(app.flows.error).toContain('The watermark has no text.');
	});
});
