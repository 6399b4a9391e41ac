import { describe, expect, it, vi } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import type { FormFieldInfo, OutlineEntry } from '$lib/backend/types';

const f = frameFixture();

const field = (name: string): FormFieldInfo => ({
	pageIndex: 0,
	name,
	kind: 'text',
	rect: [0, 0, 1, 1],
	value: null,
	isChecked: null,
	isReadOnly: false,
	options: []
});
const entry = (title: string): OutlineEntry => ({ title, pageIndex: 0, depth: 0, hasChildren: false });

describe("the shown document's lists", () => {
	it('drop a reply that comes after its document left the front', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		await app.documents.openPath('/d/b.pdf');
		const a = app.documents.tabs[0].doc.handle;
		let answerA: (fields: FormFieldInfo[]) => void = () => {};
		f.bridge.reply('list_form_fields_cmd', (args) => (args.handle === a ? new Promise((resolve) => (answerA = resolve)) : [field('of b')]));
		const toA = app.documents.switchTab(0);
		await tick();
		await app.documents.switchTab(1);
		answerA([field('of a')]);
		await toA;
		expect(app.content.formFields.items).toEqual([field('of b')]);
	});

	it('the outline loads when the handle changes; a failed load empties it, other lists keep theirs', async () => {
		const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
		f.bridge.reply('document_outline_cmd', () => [entry('Intro')]);
		f.bridge.reply('list_form_fields_cmd', () => [field('name')]);
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		expect(app.content.outline.items).toEqual([entry('Intro')]);

		// An edit that keeps the handle loads the fields again but not the outline.
		f.bridge.reply('rotate_pages_cmd', (args) => ({ ...app.documents.doc!, handle: args.handle as number, is_dirty: true }));
		f.bridge.reply('list_form_fields_cmd', () => new Rejection({ Engine: 'the form broke' }));
		await app.pages.rotatePages([0], 'right');
		expect(f.sent('document_outline_cmd')).toHaveLength(1);
		expect(f.sent('list_form_fields_cmd')).toHaveLength(2);
		expect(app.content.formFields.items).toEqual([field('name')]);

		f.bridge.reply('document_outline_cmd', () => new Rejection({ Engine: 'the outline broke' }));
		await app.documents.openPath('/d/b.pdf');
		await tick();
		expect(f.sent('document_outline_cmd')).toHaveLength(2);
		expect(app.content.outline.items).toEqual([]);
		expect(new Set(logged.mock.calls.map((c) => c[0]))).toEqual(new Set(['failed to load form fields', 'failed to load the outline']));
		logged.mockRestore();
	});
});
