// Running a command that starts a job on the host ("simu send", "simu
// history"): the host answers at once with the poll command, which the page
// sends until its reply is no longer a progress text: soon at first, since a
// click's render often ends within a few tens of milliseconds, then about
// every 100 ms. A host that pushes a job's end on the event stream (its
// number in the command's answer) is heard at once; polls then only carry
// the progress of long jobs.

import { onJobEnd } from './events.js';
import { sendCommand } from './player.js';
import { progressOf, valueOf } from './replies.js';

/** Time between two progress polls of a long job, in milliseconds. */
export const kPollInterval = 100;

/** The wait before poll number `attempt` (0 first): 5, 10, 20, 40, 80 ms, then kPollInterval. */
export function pollDelay(attempt) {
    return Math.min(kPollInterval, 5 * 2 ** Math.min(attempt, 5));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Pushed job ends: the waiter of each job number, and ends that came before
// their command's answer (a few, the latest).
const endWaiters = new Map();
const earlyEnds = new Map();
let pushesHeard = false;

/** Takes a job end pushed by the host: {job: N, sets: [...]}. */
export function takeJobEnd(data) {
    if (!Number.isInteger(data?.job) || !Array.isArray(data.sets)) {
        return;
    }
    pushesHeard = true;
    const resolve = endWaiters.get(data.job);
    if (resolve) {
        endWaiters.delete(data.job);
        resolve(data.sets);
        return;
    }
    earlyEnds.set(data.job, data.sets);
    for (const kept of [...earlyEnds.keys()].filter((n) => n < data.job - 8)) {
        earlyEnds.delete(kept);
    }
}
onJobEnd(takeJobEnd);

// The sets of job `number`'s end once pushed; never resolves without a push.
function pushedEnd(number) {
    if (earlyEnds.has(number)) {
        const sets = earlyEnds.get(number);
        earlyEnds.delete(number);
        return Promise.resolve(sets);
    }
    return new Promise((resolve) => endWaiters.set(number, resolve));
}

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
    const pushed = Number.isInteger(answer.job) ? pushedEnd(answer.job) : null;
    try {
        for (let attempt = 0; ; ++attempt) {
            // Once pushes are heard, polls are only for the progress of long jobs.
            const wait = sleep(pushesHeard && pushed ? kPollInterval : pollDelay(attempt)).then(() => null);
            const sets = await (pushed ? Promise.race([pushed, wait]) : wait);
            const polled = sets ?? (await sendCommand(answer.poll, '')).sets;
            const reply = valueOf(polled, channel);
            const progress = progressOf(reply);
            if (progress === null) {
                return reply;
            }
            onProgress(progress);
        }
    } finally {
        if (pushed) {
            endWaiters.delete(answer.job);
        }
    }
}

/** Sends a command that answers at once; resolves to its reply on `channel`. */
export function ask(name, arg = '', channel = 'MFCobjetSimu.msg') {
    return oneAtATime(async () => valueOf((await sendCommand(name, arg)).sets, channel));
}
