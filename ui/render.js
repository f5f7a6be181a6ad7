// The render view: whenever a render or load reply arrives, shows the picture
// it names through the host's file service.

import { fileUrl } from './player.js';
import { format, strings } from './strings.js';

let version = 0;

// The five entities the engines write in attribute values, "&amp;" last.
const kEntities = [['&quot;', '"'], ['&apos;', "'"], ['&lt;', '<'], ['&gt;', '>'], ['&amp;', '&']];
const decodeEntities = (text) => kEntities.reduce((out, [entity, c]) => out.replaceAll(entity, c), text);

/** The render file a reply names: "name" of "<render", "render" of "<load"; else null. */
export function renderPathOf(reply) {
    const kinds = [['<render', 'name'], ['<load', 'render']];
    for (const [start, attribute] of kinds) {
        if (reply.startsWith(start) && /[\s>]/.test(reply.charAt(start.length))) {
            const head = reply.slice(0, reply.indexOf('>') + 1 || undefined);
            const found = new RegExp(`\\s${attribute}="([^"]*)"`).exec(head);
            return found && found[1] ? decodeEntities(found[1]) : null;
        }
    }
    return null;
}

/** Shows the render of `reply` when it names one. */
export function showRenderOf(reply) {
    const path = renderPathOf(reply);
    if (!path) {
        return;
    }
    const image = document.getElementById('render');
    const caption = document.getElementById('render-path');
    version += 1;
    image.onload = () => { image.hidden = false; };
    image.onerror = () => { caption.textContent = format(strings().cannotShow, path); };
    image.src = fileUrl(path, `${Date.now()}-${version}`);
    caption.textContent = path;
}
