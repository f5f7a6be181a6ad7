// The page's texts in English, French and German; the browser's language
// chooses, English otherwise.

const tables = {
    en: {
        about: 'About roomtint...',
        pictureTitle: 'Open picture',
        pictureFilter: 'jpeg file (*.jpg;*.jpeg)|*.jpg;*.jpeg||',
        cancel: 'Cancel',
        rights: 'Copyright \u00a9 the roomtint authors. All rights reserved.',
    },
    fr: {
        about: '\u00c0 propos de roomtint...',
        pictureTitle: "Choix d'une photo",
        pictureFilter: 'Image jpeg (*.jpg;*.jpeg)|*.jpg;*.jpeg||',
        cancel: 'Annuler',
        rights: 'Copyright \u00a9 les auteurs de roomtint. Tous droits r\u00e9serv\u00e9s.',
    },
    de: {
        about: 'Info \u00fcber roomtint...',
        pictureTitle: 'Foto ausw\u00e4hlen',
        pictureFilter: 'jpeg Bild (*.jpg;*.jpeg)|*.jpg;*.jpeg||',
        cancel: 'Abbrechen',
        rights: 'Copyright \u00a9 die Autoren von roomtint. Alle Rechte vorbehalten.',
    },
};

/** The language of the page: "en", "fr" or "de". */
export function language(preferred = navigator.languages ?? [navigator.language]) {
    for (const tag of preferred) {
        const primary = String(tag).toLowerCase().split('-')[0];
        if (primary in tables) {
            return primary;
        }
    }
    return 'en';
}

/** The texts of `lang`. */
export function strings(lang = language()) {
    return tables[lang] ?? tables.en;
}

/** The description of a picture filter ("jpeg file (*.jpg;*.jpeg)|..." -> "jpeg file (*.jpg;*.jpeg)"). */
export function filterDescription(filter) {
    return filter.split('|')[0];
}
