// The room gallery, the first screen: a tab of all rooms first, then one tab
// per room category of categories.json, the rooms of the selected category
// ("simu roomList") with their thumbnails and their names in the page's
// language, and the deletion of the person's own rooms.

import { readCategories } from './catalogue.js';
import { confirmDialog } from './dialogs.js';
import { draftStore } from './drafts.js';
import { ask } from './jobs.js';
import { fileUrl } from './player.js';
import { failureOf, roomDeletedOf, roomListOf } from './replies.js';
import { isAttributeSafe } from './requests.js';
import { forgetRoom, kCustomCategory, roomInfo, roomLabel } from './rooms.js';
import { format, reasonText, strings } from './strings.js';

export { kCustomCategory };

/** The tab of every room, first: a new person sees all the samples at once. */
export const kAllCategory = '*';

/**
 * Wires the gallery. `directories()` gives the host's directories (data);
 * `onOpenRoom(room, category)` opens the studio on a room; `onNewRoom()` and
 * `onOpenProject()` open the editor.
 */
export function setUpGallery({ lang, directories, onOpenRoom, onNewRoom, onOpenProject, onError }) {
    const text = strings(lang);
    const tabList = document.getElementById('category-tabs');
    const panel = document.getElementById('category-panel');
    const grid = document.getElementById('room-grid');
    const empty = document.getElementById('rooms-empty');
    let categories = [];
    let selected = null;
    let listing = 0;  // the number of the latest listing, so that a slow one is dropped

    document.getElementById('new-room').addEventListener('click', onNewRoom);
    document.getElementById('open-project').addEventListener('click', onOpenProject);

    function tabs() {
        return [...tabList.querySelectorAll('[role="tab"]')];
    }

    function select(flag, focus = false) {
        selected = flag;
        for (const tab of tabs()) {
            const on = tab.dataset.flag === flag;
            tab.setAttribute('aria-selected', String(on));
            tab.tabIndex = on ? 0 : -1;
            if (on) {
                panel.setAttribute('aria-labelledby', tab.id);
                if (focus) {
                    tab.focus();
                }
            }
        }
        return showRooms();
    }

    // Tabs pattern: arrows move between tabs, Home and End to the ends.
    tabList.addEventListener('keydown', (event) => {
        const all = tabs();
        const at = all.findIndex((tab) => tab.dataset.flag === selected);
        const moves = { ArrowRight: at + 1, ArrowLeft: at - 1 + all.length, Home: 0, End: all.length - 1 };
        if (event.key in moves && all.length > 0) {
            event.preventDefault();
            select(all[moves[event.key] % all.length].dataset.flag, true);
        }
    });

    function roomCard(room, category) {
        const custom = category === kCustomCategory;
        const item = document.createElement('li');
        item.className = 'room-card';
        const open = document.createElement('button');
        open.type = 'button';
        open.className = 'open';
        const picture = document.createElement('img');
        picture.alt = '';
        picture.loading = 'lazy';
        picture.src = fileUrl(`${directories().data}/${room}/thumb.jpg`, `${Date.now()}-${listing}`);
        picture.addEventListener('error', () => {
            const blank = document.createElement('span');
            blank.className = 'no-thumb';
            picture.replaceWith(blank);
        }, { once: true });
        const name = document.createElement('span');
        name.className = 'name';
        name.textContent = roomLabel(room);
        roomInfo(room, lang, category).then((info) => { name.textContent = info.label; });
        open.append(picture, name);
        open.addEventListener('click', () => onOpenRoom(room, category));
        item.append(open);
        if (custom) {
            const remove = document.createElement('button');
            remove.type = 'button';
            remove.className = 'remove';
            remove.textContent = '\u00d7';
            remove.setAttribute('aria-label', format(text.deleteNamed, room));
            remove.title = format(text.deleteNamed, room);
            remove.addEventListener('click', () => deleteRoom(room));
            item.append(remove);
        }
        return item;
    }

    // The rooms of `category` as [{room, category}]; all of them for kAllCategory.
    async function roomsOf(category) {
        const flags = category === kAllCategory
            ? categories.map((entry) => entry.flag).filter((flag) => flag !== kAllCategory) : [category];
        const rooms = [];
        for (const flag of flags) {
            const list = roomListOf(await ask('simu roomList', flag));
            rooms.push(...(list?.rooms ?? []).map((room) => ({ room, category: flag })));
        }
        return rooms;
    }

    async function showRooms() {
        const number = ++listing;
        let rooms;
        try {
            rooms = await roomsOf(selected);
        } catch (error) {
            onError(format(text.roomsFailed, error.message));
            return;
        }
        if (number !== listing) {
            return;
        }
        grid.replaceChildren(...rooms.map((entry) => roomCard(entry.room, entry.category)));
        empty.textContent = text.noRooms;
        empty.hidden = rooms.length > 0;
    }

    async function deleteRoom(room) {
        if (!isAttributeSafe(room)) {
            onError(format(text.nameUnsafe, room));
            return;
        }
        document.getElementById('gallery-alert').textContent = '';
        const sure = await confirmDialog({
            title: text.deleteTitle,
            message: format(text.deleteRoomQuestion, room),
            yes: text.delete,
        });
        if (!sure) {
            return;
        }
        try {
            const reply = await ask('delete room', room);
            const failure = failureOf(reply);
            if (failure) {
                onError(format(text.roomNotDeletedBecause, room, reasonText(text, failure.reason)));
            } else if (!roomDeletedOf(reply)) {
                onError(format(text.roomNotDeleted, room));
            } else {
                // A draft of a room that is gone would be offered to a new room of its name.
                draftStore(globalThis.localStorage, () => directories().root).remove(room);
            }
        } catch (error) {
            onError(error?.status === 409 ? format(text.roomNotDeletedBecause, room, text.jobRunning)
                : format(text.requestFailed, error.message));
        }
        forgetRoom(room);
        await showRooms();
    }

    /** Reads the categories and shows the first one (or `category` when it exists). */
    async function load(category = null) {
        try {
            const response = await fetch(new URL('./categories.json', import.meta.url),
                { cache: 'no-store' });
            categories = readCategories(await response.text(), lang) ?? [];
        } catch {
            categories = [];
        }
        if (categories.length === 0) {
            onError(text.categoriesFailed);
            return;
        }
        categories = [{ flag: kAllCategory, label: text.allRooms }, ...categories];
        tabList.replaceChildren(...categories.map((entry, index) => {
            const tab = document.createElement('button');
            tab.type = 'button';
            tab.setAttribute('role', 'tab');
            tab.id = `category-tab-${index}`;
            tab.dataset.flag = entry.flag;
            tab.setAttribute('aria-controls', panel.id);
            tab.textContent = entry.label;
            tab.addEventListener('click', () => select(entry.flag));
            return tab;
        }));
        const first = categories.some((entry) => entry.flag === category) ? category : categories[0].flag;
        await select(first);
    }

    return {
        load,
        /** Lists the rooms of the selected category again (or of `category`). */
        refresh: (category = null) => (category && category !== selected && categories.length
            ? select(category) : showRooms()),
        /** The label of a category for the page's language. */
        labelOf: (flag) => categories.find((entry) => entry.flag === flag)?.label ?? flag,
    };
}
