// The word assistant's small built-in dictionary and its list of weak words, used when the
// managed AI cannot answer.

export interface DictionarySynonym {
  label: string;
  note: string;
  tags: string[];
}

export interface DictionaryEntry {
  partOfSpeech: string;
  definition: string;
  example?: string;
  synonyms: DictionarySynonym[];
  weakNote?: string;
}

const s = (label: string, note: string, ...tags: string[]): DictionarySynonym => ({ label, note, tags });

export const DICTIONARY: Readonly<Record<string, DictionaryEntry>> = {
  walked: {
    partOfSpeech: 'verb',
    definition: 'Moved on foot at a normal pace.',
    example: 'Adrian walked through the quarter.',
    synonyms: [
      s('strode', 'Implies confidence and purpose.', 'strong', 'physical'),
      s('trudged', 'Implies fatigue, weight, or reluctance.', 'tired', 'physical'),
      s('wandered', 'Implies aimlessness or distraction.', 'unfocused'),
      s('drifted', 'Feels softer and less intentional.', 'soft', 'unfocused'),
      s('paced', 'Implies agitation or contained energy.', 'restless'),
    ],
  },
  looked: {
    partOfSpeech: 'verb',
    definition: 'Directed the eyes or attention toward something.',
    example: 'Lucas looked at the equation.',
    synonyms: [
      s('studied', 'Implies focused attention and interpretation.', 'thoughtful'),
      s('examined', 'Implies careful inspection.', 'precise'),
      s('stared', 'Implies fixed attention, shock, or intensity.', 'intense'),
      s('glanced', 'Implies quick or passing attention.', 'quick'),
      s('watched', 'Implies sustained observation over time.', 'observant'),
    ],
    weakNote: 'Often vague when the sentence needs the kind of attention, not just the act of seeing.',
  },
  said: {
    partOfSpeech: 'verb',
    definition: 'Spoke words aloud.',
    example: 'She said his name quietly.',
    synonyms: [
      s('asked', 'Use for a direct question.', 'dialogue'),
      s('whispered', 'Implies secrecy, intimacy, or fear.', 'quiet'),
      s('muttered', 'Implies low, unclear, or reluctant speech.', 'reluctant'),
      s('called', 'Implies distance or raised volume.', 'loud'),
      s('replied', 'Use when the line responds to a prior line.', 'dialogue'),
    ],
  },
  good: {
    partOfSpeech: 'adjective',
    definition: 'Positive in quality, effect, or character.',
    synonyms: [
      s('useful', 'Focuses on practical value.', 'plain'),
      s('strong', 'Suggests effectiveness or force.', 'strong'),
      s('kind', 'Use for moral or emotional warmth.', 'emotional'),
      s('sound', 'Suggests reliability or judgment.', 'precise'),
    ],
    weakNote: 'Often too broad; replace it with the exact quality that matters.',
  },
  bad: {
    partOfSpeech: 'adjective',
    definition: 'Negative in quality, effect, or character.',
    synonyms: [
      s('harmful', 'Focuses on damage caused.', 'precise'),
      s('rotten', 'Feels physical, moral, or decayed.', 'concrete'),
      s('weak', 'Use for poor force or structure.', 'plain'),
      s('dangerous', 'Adds threat.', 'threat'),
    ],
    weakNote: 'Often vague; name the kind of badness.',
  },
  nice: {
    partOfSpeech: 'adjective',
    definition: 'Pleasant or agreeable.',
    example: 'The room felt nice.',
    synonyms: [
      s('warm', 'Suggests comfort, heat, or emotional welcome.', 'sensory'),
      s('quiet', 'Suggests calm or restraint.', 'mood'),
      s('orderly', 'Suggests control and neatness.', 'specific'),
      s('welcoming', 'Suggests social comfort.', 'emotional'),
      s('polished', 'Suggests refinement, possibly surface-level.', 'visual'),
    ],
    weakNote: 'Nice is usually vague. Pick the exact quality the character notices.',
  },
  felt: {
    partOfSpeech: 'verb',
    definition: 'Experienced a physical sensation or emotion.',
    synonyms: [
      s('sensed', 'Implies instinctive awareness.', 'interior'),
      s('noticed', 'Moves the line toward observation.', 'plain'),
      s('ached', 'Makes the feeling physical and specific.', 'physical'),
      s('tightened', 'Shows tension through the body.', 'physical'),
    ],
    weakNote: 'Felt can distance the reader from the sensation. Consider naming the body response or emotion directly.',
  },
  thing: {
    partOfSpeech: 'noun',
    definition: 'An object, matter, action, idea, or situation not named more specifically.',
    synonyms: [
      s('object', 'A little more concrete, but still broad.', 'plain'),
      s('device', 'Suggests a made tool or mechanism.', 'concrete'),
      s('problem', 'Use when the thing is an obstacle.', 'abstract'),
      s('shape', 'Useful when the character cannot identify it yet.', 'visual'),
    ],
    weakNote: 'Thing is a placeholder. Replace it when the reader should know what kind of thing it is.',
  },
  quiet: {
    partOfSpeech: 'adjective',
    definition: 'Making little noise; still, calm, or restrained.',
    synonyms: [
      s('silent', 'Stronger: no sound at all.', 'strong'),
      s('hushed', 'Implies lowered voices or reverence.', 'mood'),
      s('still', 'Suggests lack of movement as much as sound.', 'physical'),
      s('muted', 'Softens sound, color, or emotion.', 'soft'),
    ],
  },
  strange: {
    partOfSpeech: 'adjective',
    definition: 'Unusual, unfamiliar, or hard to explain.',
    synonyms: [
      s('odd', 'Plain and lightly unsettling.', 'plain'),
      s('uncanny', 'Suggests familiar but wrong.', 'eerie'),
      s('foreign', 'Suggests unfamiliar origin or belonging.', 'distance'),
      s('wrong', 'Simple, instinctive unease.', 'voice'),
    ],
    weakNote: 'Strange can work, but a more exact word may show what kind of unease the character feels.',
  },
};

/** Weak words and why; the dictionary's own weak-word notes come after these. */
export const WEAK_WORDS: Readonly<Record<string, string>> = {
  very: 'Very usually intensifies without adding an image. Consider a stronger noun, verb, or adjective.',
  really: 'Really often adds emphasis without meaning. Cut it or choose a stronger word.',
  just: 'Just can weaken a sentence unless it means fairness, timing, or precision.',
  stuff: 'Stuff is usually a placeholder. Name the material, objects, or problem.',
  suddenly: 'Suddenly often announces surprise instead of creating it in the action.',
  somehow: 'Somehow can hide the actual cause or mechanism from the reader.',
  ...Object.fromEntries(['thing', 'nice', 'good', 'bad', 'felt', 'looked'].map((word) => [word, DICTIONARY[word].weakNote ?? ''])),
};
