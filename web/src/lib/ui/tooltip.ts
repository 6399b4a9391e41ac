// A floating text beside an element, shown on hover.
import type { Action } from 'svelte/action';

export const tooltip: Action<HTMLElement, string | undefined> = (node, initial) => {
	let text = initial ?? '';
	let tip: HTMLDivElement | null = null;

	function place() {
		if (!tip) return;
		const r = node.getBoundingClientRect();
		const tw = tip.offsetWidth;
		const th = tip.offsetHeight;
		let left = r.right + 8;
		if (left + tw > window.innerWidth - 8) left = r.left - 8 - tw;
		let top = r.top + r.height / 2 - th / 2;
		top = Math.max(8, Math.min(top, window.innerHeight - 8 - th));
		tip.style.left = `${Math.max(8, left)}px`;
		tip.style.top = `${top}px`;
	}

	function show() {
		hide();
		if (!text) return;
		tip = document.createElement('div');
		tip.className = 'vc-tooltip';
		tip.setAttribute('role', 'tooltip');
		tip.textContent = text;
		document.body.appendChild(tip);
		place();
		const shown = tip;
		requestAnimationFrame(() => shown.classList.add('visible'));
	}

	function hide() {
		tip?.remove();
		tip = null;
	}

	node.addEventListener('mouseenter', show);
	node.addEventListener('mouseleave', hide);
	node.addEventListener('mousedown', hide);
	return {
		update(next) {
			text = next ?? '';
			if (tip) {
				if (!text) hide();
				else {
					tip.textContent = text;
					place();
				}
			}
		},
		destroy() {
			hide();
			node.removeEventListener('mouseenter', show);
			node.removeEventListener('mouseleave', hide);
			node.removeEventListener('mousedown', hide);
		}
	};
};
