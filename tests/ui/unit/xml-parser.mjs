// Installs @xmldom/xmldom's DOMParser as the global one the page's modules
// use, quiet about the errors of malformed input (the modules report those).
import { DOMParser } from '@xmldom/xmldom';

class QuietParser extends DOMParser {
    constructor() {
        super({ onError: () => {} });
    }
}

globalThis.DOMParser = QuietParser;
