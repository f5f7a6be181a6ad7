// The host's dialogs as the page shows them: the "trace" message box, the
// program menu with its About box, the picture choice, and the page's own
// questions (delete? overwrite?).

import { uploadPicture } from './player.js';
import { filterDescription, strings } from './strings.js';

const text = strings();

/** Shows `message` in the modal box captioned "trace". */
export function showTrace(message) {
    const dialog = document.getElementById('trace-dialog');
    document.getElementById('trace-text').textContent = message;
    if (!dialog.open) {
        dialog.showModal();
    }
}

/** Opens a web or mail address in a new tab; anything else is refused. */
export function openLink(address) {
    if (!/^(https?:\/\/|mailto:)/i.test(address)) {
        return false;
    }
    window.open(address, '_blank', 'noopener,noreferrer');
    return true;
}

/**
 * The program menu: "Rooms", "Diagnostics" and the About box. `onRooms()` and
 * `onDiagnostics()` show those screens.
 */
export function setUpMenu({ onRooms, onDiagnostics }) {
    const button = document.getElementById('menu-button');
    const menu = document.getElementById('menu');
    const item = document.getElementById('about-item');
    const dialog = document.getElementById('about-dialog');
    const items = [...menu.querySelectorAll('[role="menuitem"]')];
    item.textContent = text.about;
    document.getElementById('about-rights').textContent = text.rights;

    const setOpen = (open) => {
        menu.hidden = !open;
        button.setAttribute('aria-expanded', String(open));
    };
    button.addEventListener('click', () => {
        setOpen(menu.hidden);
        if (!menu.hidden) {
            items[0].focus();
        }
    });
    menu.addEventListener('keydown', (event) => {
        const at = items.indexOf(document.activeElement);
        if (event.key === 'Escape') {
            setOpen(false);
            button.focus();
        } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            const step = event.key === 'ArrowDown' ? 1 : items.length - 1;
            items[(at + step) % items.length].focus();
        }
    });
    const choose = (element, action) => element.addEventListener('click', () => {
        setOpen(false);
        action();
    });
    choose(item, () => dialog.showModal());
    choose(document.getElementById('rooms-item'), onRooms);
    choose(document.getElementById('diagnostics-item'), onDiagnostics);
    document.addEventListener('click', (event) => {
        if (!menu.hidden && !event.target.closest('.menu')) {
            setOpen(false);
        }
    });
}

/**
 * The picture choice. choosePicture() opens the browser's file picker (or,
 * where the browser wants a click first, a dialog holding it); a chosen JPEG
 * is uploaded and the host answers on "MFCobjetCrea.msg"; a cancel sends
 * nothing. `onError(message)` reports a refused upload.
 */
export function setUpPictureChoice(onError) {
    const dialog = document.getElementById('picture-dialog');
    const input = document.getElementById('picture-input');
    document.getElementById('picture-title').textContent = text.pictureTitle;
    document.getElementById('picture-filter').textContent = filterDescription(text.pictureFilter);
    document.getElementById('picture-cancel').textContent = text.cancel;
    dialog.setAttribute('aria-label', text.pictureTitle);

    input.addEventListener('change', async () => {
        const file = input.files && input.files[0];
        input.value = '';
        if (dialog.open) {
            dialog.close();
        }
        if (!file) {
            return;
        }
        try {
            await uploadPicture(file);
        } catch (error) {
            onError(`${text.pictureTitle}: ${error.message}`);
        }
    });

    return function choosePicture() {
        try {
            input.showPicker();
        } catch {
            if (!dialog.open) {
                dialog.showModal();
            }
        }
    };
}

/**
 * Asks a question in the modal confirmation box: `title`, `message`, and the
 * button `yes` ("Delete", "Overwrite") beside `no` ("Cancel"). Resolves to
 * true when the person chose `yes`; Escape and `no` answer false. `danger`
 * marks `yes` as a button that destroys something.
 */
export function confirmDialog({ title, message, yes, no = text.cancel, danger = true }) {
    const dialog = document.getElementById('confirm-dialog');
    document.getElementById('confirm-title').textContent = title;
    document.getElementById('confirm-text').textContent = message;
    const yesButton = document.getElementById('confirm-yes');
    yesButton.textContent = yes;
    yesButton.className = danger ? 'danger' : 'primary';
    document.getElementById('confirm-cancel').textContent = no;
    dialog.returnValue = '';
    return new Promise((resolve) => {
        dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
        dialog.showModal();
        document.getElementById('confirm-cancel').focus();
    });
}
