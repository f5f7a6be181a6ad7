// The page: the room gallery first, the studio on a room, the room editor and
// the diagnostics console; the program menu moves between them. It feeds the
// host's event stream to the screens and carries out the host's actions.

import { logError, logVariable, setUpConsole, showDirectory } from './console.js';
import { openLink, setUpMenu, setUpPictureChoice, showTrace } from './dialogs.js';
import { draftStore } from './drafts.js';
import { emitChoosePicture, emitJobEnd, emitVariable, onChoosePicture, onVariable } from './events.js';
import { kCustomCategory, setUpGallery } from './gallery.js';
import { listen, reportClose, reportSize, token } from './player.js';
import { showRenderOf } from './render.js';
import { forgetRoom } from './rooms.js';
import { format, language, strings } from './strings.js';
import { setUpStudio } from './studio.js';

const lang = language();
const text = strings(lang);
const status = document.querySelector('[data-testid="connection"]');
const ended = document.getElementById('ended');

// The stage is laid out at least at the size the page declares for the host.
const meta = (name) => Number(document.querySelector(`meta[name="${name}"]`).content);
const app = document.getElementById('app');
app.style.setProperty('--stage-width', `${meta('width')}px`);
app.style.setProperty('--stage-height', `${meta('height')}px`);
document.documentElement.lang = lang;

// Every fixed text of the page in its language.
function translatePage() {
    for (const element of document.querySelectorAll('[data-i18n]')) {
        element.textContent = text[element.dataset.i18n];
    }
    for (const element of document.querySelectorAll('[data-i18n-label]')) {
        element.setAttribute('aria-label', text[element.dataset.i18nLabel]);
    }
    for (const element of document.querySelectorAll('[data-i18n-placeholder]')) {
        element.placeholder = text[element.dataset.i18nPlaceholder];
    }
    for (const element of document.querySelectorAll('[data-i18n-alt]')) {
        element.alt = text[element.dataset.i18nAlt];
    }
}
translatePage();

// The host's directories, as "getDirectories" reports them.
const directoryValues = {};
const directories = () => ({
    root: directoryValues.gRootDirectory ?? '',
    data: directoryValues.gDataDirectory ?? '',
    simulations: directoryValues.gSimuDirectory ?? '',
    textures: directoryValues.gTextureDirectory ?? '',
});

function takeVariable(name, value) {
    logVariable(name, value);
    if (name.startsWith('g') && name.endsWith('Directory')) {
        directoryValues[name] = value;
        showDirectory(name, value);
    }
}

// The screens.
const screens = {
    gallery: document.getElementById('gallery-screen'),
    studio: document.getElementById('studio-screen'),
    editor: document.getElementById('editor-screen'),
    diagnostics: document.getElementById('diagnostics-screen'),
};
const titles = { gallery: '', studio: '', editor: text.editorTitle, diagnostics: text.diagnosticsTitle };
let shown = 'gallery';
let editor = null;  // the room editor, once loaded

async function show(name) {
    if (shown === 'editor' && name !== 'editor' && editor && !(await editor.leave())) {
        return false;
    }
    if (shown === 'studio' && name !== 'studio' && !(await studio.leave())) {
        return false;
    }
    shown = name;
    for (const [key, element] of Object.entries(screens)) {
        element.hidden = key !== name;
    }
    document.getElementById('screen-title').textContent = titles[name];
    studio.setShown(name === 'studio');
    return true;
}

function showError(message) {
    logError(message);
    const alert = document.getElementById(shown === 'studio' ? 'studio-alert' : 'gallery-alert');
    alert.textContent = message;
}

const studio = setUpStudio({
    lang,
    directories,
    onLeave: async () => {
        if (await show('gallery')) {
            await gallery.refresh();
        }
    },
    // The header names the category of the room shown (a saved simulation may turn to another room).
    onRoom: (room, category) => {
        titles.studio = gallery.labelOf(category);
        if (shown === 'studio') {
            document.getElementById('screen-title').textContent = titles.studio;
        }
    },
});

async function openRoom(room, category) {
    if (await show('studio')) {
        titles.studio = gallery.labelOf(category);
        document.getElementById('screen-title').textContent = titles.studio;
        await studio.openRoom(room, category);
    }
}

// The editor is another module, loaded when first asked for.
async function openEditor(action) {
    await show('editor');
    if (!editor) {
        const root = screens.editor;
        try {
            const { createEditor } = await import('./editor.js');
            editor = createEditor({
                root,
                lang,
                onRoomBuilt: (name) => {
                    // The room is new: a draft made on the one it replaced does not fit it.
                    draftStore(globalThis.localStorage, () => directories().root).remove(name);
                    forgetRoom(name);
                    return openRoom(name, kCustomCategory);
                },
                onClose: async () => {
                    if (await show('gallery')) {
                        await gallery.refresh(kCustomCategory);
                    }
                },
            });
        } catch {
            const missing = document.createElement('div');
            missing.className = 'editor-missing';
            const message = document.createElement('p');
            message.setAttribute('role', 'alert');
            message.textContent = text.editorMissing;
            const back = document.createElement('button');
            back.type = 'button';
            back.textContent = text.backToRooms;
            back.addEventListener('click', () => show('gallery'));
            missing.append(message, back);
            root.replaceChildren(missing);
            back.focus();
            return;
        }
    }
    await (action === 'new' ? editor.newRoom() : editor.openProjects());
}

const gallery = setUpGallery({
    lang,
    directories,
    onOpenRoom: openRoom,
    onNewRoom: () => openEditor('new'),
    onOpenProject: () => openEditor('projects'),
    onError: showError,
});

function showEnded(reason) {
    ended.textContent = reason === 'closed' ? text.endedClosed : text.endedQuit;
    ended.hidden = false;
    status.textContent = text.ended;
}

function onActions(actions) {
    for (const action of actions) {
        if (action.action === 'trace') {
            showTrace(action.text);
        } else if (action.action === 'link' && !openLink(action.address)) {
            logError(`link: not opened: ${action.address}`);
        } else if (action.action === 'quit') {
            showEnded('quit');
        }
    }
}

// The console sees every variable; its picture dialog answers the host only
// while the console is shown.
const choosePicture = setUpPictureChoice(logError);
onChoosePicture(() => {
    if (shown === 'diagnostics') {
        choosePicture();
    }
});
const console_ = setUpConsole({
    onSets: (sets) => {
        for (const set of sets) {
            takeVariable(set.var, set.value);
            if (set.var === 'MFCobjetSimu.msg') {
                showRenderOf(set.value);
            }
        }
    },
    onActions,
});
onVariable((name, value) => {
    takeVariable(name, value);
    if (name === 'MFCobjetSimu.msg') {
        showRenderOf(value);
        if (value === 'refresh menu') {
            studio.layout();
        }
    }
});
setUpMenu({
    onRooms: async () => {
        if (await show('gallery')) {
            await gallery.refresh();
        }
    },
    onDiagnostics: () => show('diagnostics'),
});
// The event stream opens before anything is awaited: the host ends when no
// page holds one for two seconds, and a reloaded page on a busy machine must
// be back on it within that time, whatever the gallery takes to show.
if (token) {
    const source = listen((name, value) => emitVariable(name, value), {
        'choose-picture': () => emitChoosePicture(),
        job: (data) => emitJobEnd(data),
        end: (data) => {
            source.close();
            showEnded(data.reason);
        },
    });
    source.onopen = () => { status.textContent = text.connected; };
    source.onerror = () => {
        if (ended.hidden) {
            status.textContent = text.reconnecting;
        }
    };
}
await show('gallery');

if (!token) {
    status.textContent = text.noToken;
    showError(text.noTokenMessage);
} else {
    // Size reports, at most one a frame; the host answers all but the first
    // with "refresh menu".
    let sizeQueued = false;
    const sendSize = () => {
        sizeQueued = false;
        reportSize(window.innerWidth, window.innerHeight).catch(() => {});
    };
    sendSize();
    window.addEventListener('resize', () => {
        if (!sizeQueued) {
            sizeQueued = true;
            requestAnimationFrame(sendSize);
        }
    });
    window.addEventListener('pagehide', reportClose);

    await console_.run('getDirectories', '');
    if (!directoryValues.gDataDirectory) {
        showError(format(text.requestFailed, 'getDirectories'));
    }
    await gallery.load();
}
