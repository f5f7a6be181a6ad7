import assert from 'node:assert/strict';
import { test } from 'node:test';

import { renderPathOf } from '../../../ui/render.js';

test('the picture a render or load reply names, with its escapes read back', () => {
    const cases = [
        ['<render name="/w/render.jpg" prev="no" next="no" ></render>', '/w/render.jpg'],
        ['<render name="/tmp/a &amp; b/render.jpg" prev="no" next="no" ></render>', '/tmp/a & b/render.jpg'],
        ['<render name="/tmp/&quot;q&quot; &lt;x&gt;/render.jpg" prev="no" next="no" ></render>',
            '/tmp/"q" <x>/render.jpg'],
        ['<render name="/tmp/a&amp;lt;b/render.jpg" prev="no" next="no" ></render>', '/tmp/a&lt;b/render.jpg'],
        ['<load room="R &amp; D" name="s" render="/w/r&amp;d.jpg" prev="no" next="no" ></load>', '/w/r&d.jpg'],
        ['<render name="" prev="no" next="no" ></render>', null],
        ['<rendered name="/w/render.jpg" />', null],
        ['<ACK/>', null],
    ];
    for (const [reply, path] of cases) {
        assert.equal(renderPathOf(reply), path, reply);
    }
});
