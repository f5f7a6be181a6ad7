// Running a command that starts a job on the host ("simu send", "simu
// history"): the host answers at once with the poll command, which the page
// sends until its reply is no longer a progress text: soon at first, since a
// click's render often ends within a few tens of milliseconds, then about
// every 100 ms.

import { sendCommand } from './player.js';
import { progressOf, valueOf } from './replies.js';

/** Time between two progress polls of a long job, in milliseconds. */
export const kPollInterval = 100;

/** The wait before poll number `attempt` (0 first): 5, 10, 20, 40, 80 ms, then kPollInterval. */
export function pollDelay(attempt) {
    return Math.min(kPollInterval, 5 * 2 ** Math.min(attempt, 5));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The host ignores a command that writes the job area while a job runs, so
// the page sends its engine commands one at a time, in the order asked.
let last = Promise.resolve();
function oneAtATime(operation) {
    const run = last.then(operation, operation);
    last = run.catch(() => {});
    return run;
}

/**
 * Sends `name` with `arg` and, when it started a job, polls until the job has
 * ended. onProgress(percent) hears every progress figure (0 first). Resolves
 * to the final reply on `channel` (null when nothing was set there).
 */
export function runJob(name, arg, onProgress = () => {}, channel = 'MFCobjetSimu.msg') {
    return oneAtATime(() => runJobNow(name, arg, onProgress, channel));
}

async function runJobNow(name, arg, onProgress, channel) {
    const answer = await sendCommand(name, arg);
    if (!answer.poll) {
        return valueOf(answer.sets, channel);
    }
    onProgress(0);
    for (let attempt = 0; ; ++attempt) {
        await sleep(pollDelay(attempt));
        const polled = await sendCommand(answer.poll, '');
        const reply = valueOf(polled.sets, channel);
        const progress = progressOf(reply);
        if (progress === null) {
            return reply;
        }
        onProgress(progress);
    }
}

/** Sends a command that answers at once; resolves to its reply on `channel`. */
export function ask(name, arg = '', channel = 'MFCobjetSimu.msg') {
    return oneAtATime(async () => valueOf((await sendCommand(name, arg)).sets, channel));
}
