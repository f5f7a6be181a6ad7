// Fan-out of what the host reports on the event stream, so that each screen
// listens for what concerns it.
const variableListeners = new Set();
const pictureListeners = new Set();
const jobListeners = new Set();

/** Calls fn({job, sets}) for every job end the host pushes; returns the unsubscribe. */
export function onJobEnd(fn) {
    jobListeners.add(fn);
    return () => jobListeners.delete(fn);
}

/** Hands a job end of the event stream to every listener. */
export function emitJobEnd(data) {
    for (const fn of [...jobListeners]) fn(data);
}

/** Calls fn(name, value) for every variable the host sets later; returns the unsubscribe. */
export function onVariable(fn) {
    variableListeners.add(fn);
    return () => variableListeners.delete(fn);
}

/** Calls fn() when the host asks the page to open its picture dialog; returns the unsubscribe. */
export function onChoosePicture(fn) {
    pictureListeners.add(fn);
    return () => pictureListeners.delete(fn);
}

/** Hands a variable set on the event stream to every listener. */
export function emitVariable(name, value) {
    for (const fn of [...variableListeners]) fn(name, value);
}

/** Hands a picture-dialog request of the event stream to every listener. */
export function emitChoosePicture() {
    for (const fn of [...pictureListeners]) fn();
}
