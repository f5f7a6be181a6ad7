// The names a person gives: rooms and projects (made in the editor) and
// simulations (saved in the studio). One rule for all of them, the same as the
// engines' (common/NameRule.h): each name becomes a file or directory name that
// the engine lists in its replies (escaped as XML) and that commands carry in
// attribute values (escaped by the page). Pure: node tests import it.

export const kMaxNameCharacters = 64;
export const kMaxNameBytes = 120;

// Characters a name never holds: controls (C0, DEL, C1) and those that file
// systems or paths give a meaning to.
const kForbidden = /[\u0000-\u001f\u007f-\u009f/\\:*?"<>|]/u;

/**
 * The part of the rule that `name` breaks, or null when it keeps it, checked
 * in this order: "name-empty" (nothing, or only blanks), "name-too-long" (more
 * than 64 characters, or more than 120 bytes of UTF-8), "name-character" (a
 * control character or one of / \ : * ? " < > |, or a lone surrogate),
 * "name-ends" (a blank or a dot at either end), "name-reserved" (ends in
 * "_thumb", which names a simulation's thumbnail). `kind` ("room",
 * "simulation", "project") is accepted for the callers' sake: the rule is the
 * same for every kind.
 */
// eslint-disable-next-line no-unused-vars
export function nameProblem(name, kind) {
    const text = typeof name === 'string' ? name : '';
    if (/^[ \t]*$/.test(text)) {
        return 'name-empty';
    }
    if ([...text].length > kMaxNameCharacters || new TextEncoder().encode(text).length > kMaxNameBytes) {
        return 'name-too-long';
    }
    if (kForbidden.test(text) || !isWellFormed(text)) {
        return 'name-character';
    }
    if (/^[ .]|[ .]$/.test(text)) {
        return 'name-ends';
    }
    if (text.endsWith('_thumb')) {
        return 'name-reserved';
    }
    return null;
}

// Whether text holds no lone surrogate (which no file name can hold).
function isWellFormed(text) {
    return !/\p{Surrogate}/u.test(text);
}

/** True for a name that keeps the rule (see nameProblem). */
export function isPlainName(name) {
    return nameProblem(name) === null;
}

/** One clear sentence per broken part, in English, French and German. */
export const nameMessages = {
    en: {
        'name-empty': 'Give a name.',
        'name-too-long': 'This name is too long: at most 64 characters (fewer for letters of some scripts).',
        'name-character': 'A name cannot hold control characters or any of / \\ : * ? " < > |.',
        'name-ends': 'A name cannot begin or end with a space or a dot.',
        'name-reserved': 'A name cannot end in \u201c_thumb\u201d: that ending is kept for thumbnails.',
    },
    fr: {
        'name-empty': 'Donnez un nom.',
        'name-too-long': 'Ce nom est trop long\u00a0: 64\u00a0caract\u00e8res au plus (moins pour les lettres de certaines \u00e9critures).',
        'name-character': 'Un nom ne peut contenir ni caract\u00e8re de contr\u00f4le ni aucun de / \\ : * ? " < > |.',
        'name-ends': 'Un nom ne peut ni commencer ni finir par une espace ou un point.',
        'name-reserved': 'Un nom ne peut pas finir par \u00ab\u00a0_thumb\u00a0\u00bb\u00a0: cette fin est r\u00e9serv\u00e9e aux vignettes.',
    },
    de: {
        'name-empty': 'Geben Sie einen Namen an.',
        'name-too-long': 'Dieser Name ist zu lang: h\u00f6chstens 64 Zeichen (weniger bei Buchstaben mancher Schriften).',
        'name-character': 'Ein Name darf keine Steuerzeichen und keines der Zeichen / \\ : * ? " < > | enthalten.',
        'name-ends': 'Ein Name darf nicht mit einem Leerzeichen oder einem Punkt beginnen oder enden.',
        'name-reserved': 'Ein Name darf nicht auf \u201e_thumb\u201c enden: Diese Endung ist f\u00fcr Vorschaubilder reserviert.',
    },
};

/** The sentence for `problem` in `lang` (English when the language is not one of the three). */
export function nameMessage(problem, lang) {
    return (nameMessages[lang] ?? nameMessages.en)[problem];
}
