// Small DOM helpers of the editor's screens. Texts are always set as text.

/**
 * An element: `attributes` are set as attributes, except "text" (the text
 * content), "className" and "on<event>" (a listener); undefined, null and
 * false leave an attribute out, true sets it empty.
 */
export function el(tag, attributes = {}, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
        if (value === undefined || value === null || value === false) {
            continue;
        }
        if (name === 'text') {
            element.textContent = value;
        } else if (name.startsWith('on')) {
            element.addEventListener(name.slice(2), value);
        } else if (name === 'className') {
            element.className = value;
        } else {
            element.setAttribute(name, value === true ? '' : value);
        }
    }
    element.append(...children.filter((child) => child !== null && child !== undefined));
    return element;
}

/** A plain button with a visible label. */
export function button(label, onclick, extra = {}) {
    return el('button', { type: 'button', text: label, onclick, ...extra });
}

/** A compact button that shows a symbol; its accessible name (and tooltip) is the label. */
export function iconButton(symbol, label, onclick, extra = {}) {
    return button(symbol, onclick, { 'aria-label': label, title: label, className: 'editor-icon', ...extra });
}
