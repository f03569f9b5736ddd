// The looks an image can be drawn in: an id, the label the pickers show and the guidance an
// image prompt carries. Shared by the codex gallery, the covers and the Editorial Assistant.

export interface ArtStyle {
  value: string;
  label: string;
  promptGuidance: string;
}

export const ART_STYLES: readonly ArtStyle[] = [
  {
    value: 'photorealistic',
    label: 'Photorealistic',
    promptGuidance:
      'Realistic photography-like imagery with believable materials, lighting, faces, environments, and depth. Good for contemporary fiction, thrillers, romance, commercial fiction, and realistic science fiction.',
  },
  {
    value: 'cinematic-realism',
    label: 'Cinematic Realism',
    promptGuidance:
      'Realistic imagery with dramatic movie-poster composition, strong lighting, polished detail, and emotional atmosphere. Good for commercial fiction, thrillers, science fiction, historical fiction, and adventure.',
  },
  {
    value: 'graphic-novel',
    label: 'Graphic Novel Illustration',
    promptGuidance:
      'Illustrated cover art with bold composition, strong character presence, expressive linework, and cinematic color. Good for science fiction, fantasy, urban fantasy, young adult, adventure, and visually dramatic stories.',
  },
  {
    value: 'comic-book-illustration',
    label: 'Comic Book Illustration',
    promptGuidance:
      'Clear outlines, bold shapes, expressive poses, saturated color, and strong action readability. Good for adventure, young adult, middle grade, urban fantasy, superheroes, and high-energy genre fiction.',
  },
  {
    value: 'painterly-realism',
    label: 'Painterly Realism',
    promptGuidance:
      'Realistic but visibly painted imagery with brush texture, atmospheric depth, and rich color. Good for fantasy, historical fiction, literary fiction, science fiction, romance, and epic stories.',
  },
  {
    value: 'digital-painting',
    label: 'Digital Painting',
    promptGuidance:
      'Polished illustrated art with detailed environments, controlled lighting, and modern concept-art quality. Good for fantasy, science fiction, dystopian, thriller, adventure, and young adult.',
  },
  {
    value: 'concept-art',
    label: 'Concept Art',
    promptGuidance:
      'Production-design style imagery focused on worldbuilding, atmosphere, costumes, architecture, vehicles, and setting detail. Good for science fiction, fantasy, dystopian, adventure, and speculative fiction.',
  },
  {
    value: 'matte-painting',
    label: 'Matte Painting',
    promptGuidance:
      'Large-scale cinematic environment art with dramatic depth, sweeping landscapes, atmospheric perspective, and epic scale. Good for space opera, epic fantasy, adventure, dystopian, and historical fiction.',
  },
  {
    value: 'vintage-pulp-illustration',
    label: 'Vintage Pulp Illustration',
    promptGuidance:
      'Bold, dramatic, retro-painted cover style with saturated colors, expressive action, and old paperback energy. Good for science fiction, adventure, westerns, crime, horror, and space opera.',
  },
  {
    value: 'retro-science-fiction-paperback',
    label: 'Retro Science Fiction Paperback',
    promptGuidance:
      'Classic mid-century or 1970s science fiction cover style with stylized planets, starfields, strange architecture, and aged-paper texture. Good for science fiction, space opera, speculative fiction, and cosmic mystery.',
  },
  {
    value: 'minimalist-literary',
    label: 'Minimalist Literary',
    promptGuidance:
      'Restrained design with one strong symbolic image, generous negative space, subtle color, and elegant composition. Good for literary fiction, contemporary fiction, speculative fiction, mystery, and serious drama.',
  },
  {
    value: 'editorial-illustration',
    label: 'Editorial Illustration',
    promptGuidance:
      'Smart, symbolic, magazine-style illustration with clean shapes, visual metaphor, and restrained detail. Good for literary fiction, commercial fiction, contemporary fiction, speculative fiction, and nonfiction-adjacent fiction.',
  },
  {
    value: 'watercolor',
    label: 'Watercolor Illustration',
    promptGuidance:
      'Soft translucent color, visible paper texture, gentle edges, and emotional warmth. Good for romance, literary fiction, middle grade, magical realism, historical fiction, and reflective contemporary stories.',
  },
  {
    value: 'ink-and-wash',
    label: 'Ink and Wash',
    promptGuidance:
      'Fine ink linework with soft washes of color or gray, tactile texture, and handmade character. Good for literary fiction, mystery, historical fiction, westerns, magical realism, and quieter fantasy.',
  },
  {
    value: 'charcoal-and-graphite',
    label: 'Charcoal and Graphite',
    promptGuidance:
      'Sketch-like monochrome or limited-color imagery with visible marks, smudged shadows, and intimate handmade texture. Good for literary fiction, horror, suspense, historical fiction, and psychological stories.',
  },
  {
    value: 'engraving-or-woodcut',
    label: 'Engraving or Woodcut',
    promptGuidance:
      'High-contrast carved-line style with old-world texture, symbolic weight, and dramatic shapes. Good for historical fiction, fantasy, horror, westerns, literary fiction, and mythic stories.',
  },
  {
    value: 'art-nouveau-inspired',
    label: 'Art Nouveau Inspired',
    promptGuidance:
      'Elegant flowing lines, decorative framing, organic forms, ornate typography areas, and graceful figure work. Good for fantasy, romance, historical fiction, magical realism, and literary fiction.',
  },
  {
    value: 'mid-century-modern',
    label: 'Mid-Century Modern',
    promptGuidance:
      'Clean geometric shapes, flat colors, stylish composition, and retro design restraint. Good for literary fiction, commercial fiction, contemporary fiction, mystery, speculative fiction, and retro-themed stories.',
  },
  {
    value: 'technical-blueprint',
    label: 'Technical Schematic',
    promptGuidance:
      'Blueprint-like diagrams, precise linework, coordinate grids, mechanical details, and engineered visual structure. Good for hard science fiction, techno-thrillers, mystery clues, speculative fiction, and engineering-centered stories.',
  },
  {
    value: 'solarpunk-illustration',
    label: 'Solarpunk Illustration',
    promptGuidance:
      'Bright optimistic futurism with green cities, organic architecture, renewable energy, gardens, and warm human-centered technology. Good for science fiction, speculative fiction, utopian fiction, young adult, and hopeful futures.',
  },
  {
    value: 'dark-academia',
    label: 'Dark Academia',
    promptGuidance:
      'Old libraries, warm lamps, worn books, deep shadows, scholarly objects, and intellectual atmosphere. Good for mystery, literary fiction, historical fiction, fantasy, suspense, and academic settings.',
  },
  {
    value: 'gothic-illustration',
    label: 'Gothic Illustration',
    promptGuidance:
      'Dark romantic imagery with old houses, ruins, fog, candles, shadows, and ornate detail. Good for horror, gothic fiction, fantasy, historical fiction, mystery, and suspense.',
  },
];

/** The look of an id, or null. */
export function artStyle(id: string): ArtStyle | null {
  return ART_STYLES.find((s) => s.value === id.trim()) ?? null;
}

/** The look images start from when none is chosen. */
export const DEFAULT_ART_STYLE = 'concept-art';
