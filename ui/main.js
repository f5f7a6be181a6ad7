// The page that plays the host's contract: it wires the player's operations
// to the console, the render view and the dialogs.

import { logError, logVariable, setUpConsole, showDirectory } from './console.js';
import { openLink, setUpAbout, setUpPictureChoice, showTrace } from './dialogs.js';
import { listen, reportClose, reportSize, token } from './player.js';
import { showRenderOf } from './render.js';
import { language } from './strings.js';

const stage = document.getElementById('stage');
const status = document.querySelector('[data-testid="connection"]');
const ended = document.getElementById('ended');

// The stage is laid out at the size the page declares for the host.
const meta = (name) => Number(document.querySelector(`meta[name="${name}"]`).content);
stage.style.setProperty('--stage-width', `${meta('width')}px`);
stage.style.setProperty('--stage-height', `${meta('height')}px`);
document.documentElement.lang = language();

function onVariable(name, value) {
    logVariable(name, value);
    if (name.startsWith('g') && name.endsWith('Directory')) {
        showDirectory(name, value);
    }
    if (name === 'MFCobjetSimu.msg') {
        showRenderOf(value);
    }
}

function onSets(sets) {
    for (const set of sets) {
        onVariable(set.var, set.value);
    }
}

function showEnded(reason) {
    ended.textContent = reason === 'closed'
        ? 'roomtint has ended: its page was closed.'
        : 'roomtint has ended. You can close this page.';
    ended.hidden = false;
    status.textContent = 'ended';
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

const choosePicture = setUpPictureChoice(logError);
setUpAbout();
const console_ = setUpConsole({ onSets, onActions });

if (!token) {
    status.textContent = 'no token';
    logError('Open the address that roomtint printed: it carries the access token.');
} else {
    const source = listen(onVariable, {
        'choose-picture': () => choosePicture(),
        end: (data) => {
            source.close();
            showEnded(data.reason);
        },
    });
    source.onopen = () => { status.textContent = 'connected'; };
    source.onerror = () => {
        if (ended.hidden) {
            status.textContent = 'reconnecting\u2026';
        }
    };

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

    console_.run('getDirectories', '');
}
