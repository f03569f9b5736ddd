// The interface's pictures by the keys the views use. The files are made by
// scripts/artwork/generate.mjs; the build gives each a hashed name of its own. The codex's
// section pictures are in codex.ts, loaded with the codex views.
import wordmarkDark from './png/wordmark-dark.png';
import wordmarkHero from './png/wordmark-hero.png';
import characterPsychologist from './png/persona-character-psychologist.png';
import continuityEditor from './png/persona-continuity-editor.png';
import developmentalEditor from './png/persona-developmental-editor.png';
import firstTimeReader from './png/persona-first-time-reader.png';
import readerFemaleAdult from './png/persona-first-time-reader-female-adult.png';
import readerFemaleChild from './png/persona-first-time-reader-female-child.png';
import readerFemaleTeen from './png/persona-first-time-reader-female-teen.png';
import readerFemaleYoungAdult from './png/persona-first-time-reader-female-young-adult.png';
import readerMaleChild from './png/persona-first-time-reader-male-child.png';
import readerMaleTeen from './png/persona-first-time-reader-male-teen.png';
import readerMaleYoungAdult from './png/persona-first-time-reader-male-young-adult.png';
import worldbuildingAuditor from './png/persona-worldbuilding-auditor.png';
import writingCoach from './png/persona-writing-coach.png';
import atelierMain from './png/empty-atelier-main.png';
import newManuscript from './png/empty-new-manuscript.png';
import newSeries from './png/empty-new-series.png';
import noteCardStandard from './png/note-card-standard.png';

export const artwork = {
  wordmark: { dark: wordmarkDark, hero: wordmarkHero },
  personas: {
    'character-psychologist': characterPsychologist,
    'continuity-editor': continuityEditor,
    'developmental-editor': developmentalEditor,
    'first-time-reader': firstTimeReader,
    'first-time-reader-any': firstTimeReader,
    'first-time-reader-female-adult': readerFemaleAdult,
    'first-time-reader-female-child': readerFemaleChild,
    'first-time-reader-female-teen': readerFemaleTeen,
    'first-time-reader-female-young-adult': readerFemaleYoungAdult,
    'first-time-reader-male-adult': firstTimeReader,
    'first-time-reader-male-child': readerMaleChild,
    'first-time-reader-male-teen': readerMaleTeen,
    'first-time-reader-male-young-adult': readerMaleYoungAdult,
    'worldbuilding-auditor': worldbuildingAuditor,
    'writing-coach': writingCoach,
  },
  emptyState: { atelierMain, newManuscript, newSeries },
  noteCard: { standard: noteCardStandard },
} as const;
