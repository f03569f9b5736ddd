// The fixed choices of a book cover: each a short label for the pickers and the descriptive
// value stored in the cover field and carried into the image prompt. The same lists are offered
// to the model as its allowed answers when it proposes style defaults.
import { ART_STYLES, artStyle, DEFAULT_ART_STYLE, type ArtStyle } from '$lib/ai/art-styles';

export interface Choice {
  label: string;
  value: string;
}

export interface TrimSize extends Choice {
  description: string;
  width: string;
  height: string;
}

const choices = (rows: Array<[string, string]>): readonly Choice[] => rows.map(([label, value]) => ({ label, value }));

export const TRIM_SIZES: readonly TrimSize[] = [
  { value: '5.5x8.5', label: '5.5" x 8.5"', description: 'Modern trade paperback, feels comfortable and professional.', width: '5.5', height: '8.5' },
  { value: '6x9', label: '6" x 9"', description: 'Larger self-published trade paperback, more pages-per-dollar efficient.', width: '6', height: '9' },
  { value: '5.25x8', label: '5.25" x 8"', description: 'Slightly more compact, more traditional novel feel.', width: '5.25', height: '8' },
];

export const CONCEPT_STRATEGIES = choices([
  [
    'Character-Centered',
    'Focus the cover on the protagonist or a key relationship. Good when the emotional journey matters more than the external plot.',
  ],
  [
    'Setting-Centered',
    "Focus the cover on a major location, city, landscape, house, spaceship, battlefield, academy, or world. Good when place is central to the book's identity.",
  ],
  [
    'Object-Centered',
    'Focus the cover on one symbolic object, artifact, letter, weapon, book, photograph, telescope, ring, key, or clue. Good for mystery, literary fiction, fantasy, and high-concept stories.',
  ],
  [
    'Moment-Centered',
    'Focus the cover on a specific scene or turning point from the book. Good when there is one visually memorable moment that captures the story promise.',
  ],
  [
    'Relationship-Centered',
    'Focus the cover on two or more characters and their emotional dynamic. Good for romance, friendship stories, family drama, buddy adventure, and mentor-student stories.',
  ],
  [
    'Mystery-Centered',
    'Focus the cover on what is hidden, missing, forbidden, or unknown. Good for mystery, thriller, suspense, horror, first contact, and speculative fiction.',
  ],
  [
    'Worldbuilding-Centered',
    'Focus the cover on the larger society, technology, magic system, political order, or civilization. Good for science fiction, fantasy, dystopian, and epic stories.',
  ],
  [
    'Symbolic / Literary',
    'Focus the cover on metaphor, mood, and implication rather than literal story depiction. Good for literary fiction, speculative fiction, magical realism, and serious contemporary fiction.',
  ],
  [
    'Action-Centered',
    'Focus the cover on movement, danger, chase, battle, escape, confrontation, or survival. Good for thriller, adventure, fantasy, crime, western, and high-energy YA.',
  ],
  [
    'Atmosphere-Centered',
    'Focus the cover on mood, weather, light, landscape, interior space, or emotional environment. Good for literary fiction, horror, suspense, magical realism, and quiet science fiction.',
  ],
  [
    'Ensemble-Centered',
    'Focus the cover on a group of characters, team, crew, family, or faction. Good for space opera, epic fantasy, adventure, YA, commercial fiction, and stories with multiple leads.',
  ],
  [
    'High-Concept Premise',
    'Focus the cover on the core "what if" idea of the book. Good for speculative fiction, science fiction, dystopian, thriller, magical realism, and commercial fiction.',
  ],
]);

export { ART_STYLES };

export const RENDERING_STYLES = choices([
  [
    'Cinematic Book Cover Polish',
    'Dramatic composition, professional cover-art finish, controlled detail, strong focal point, polished commercial science fiction quality.',
  ],
  [
    'Mature Graphic Novel Finish',
    'Cinematic lighting, mature character design, fine ink linework, painterly color, expressive faces, polished graphic novel cover quality.',
  ],
  [
    'Clean Comic Illustration',
    'Clear outlines, readable shapes, bold color blocks, simplified detail, strong character silhouettes, modern comic-book clarity.',
  ],
  ['Painterly Realism', 'Visible brush texture, atmospheric depth, soft edge transitions, rich color layering, realistic but clearly illustrated.'],
  [
    'Matte Painting',
    'Wide environmental scale, atmospheric perspective, cinematic depth, detailed landscapes, realistic lighting, epic background composition.',
  ],
  [
    'Concept Art Finish',
    'Production-design quality, detailed environments, cinematic framing, realistic materials, strong worldbuilding detail, slightly unfinished artistic energy.',
  ],
  [
    'Photoreal Product Finish',
    'Realistic materials, natural lens perspective, believable shadows, shallow depth of field, professional product photography quality.',
  ],
  [
    'Editorial Illustration',
    'Smart, symbolic, restrained composition, simplified but elegant rendering, strong visual metaphor, literary magazine quality.',
  ],
  [
    'Vintage Paperback Finish',
    'Bold painted forms, saturated colors, retro texture, dramatic composition, slight paper grain, classic science fiction paperback feel.',
  ],
  ['Pulp Adventure Finish', 'High drama, strong poses, saturated colors, bold shadows, energetic composition, old-school adventure cover energy.'],
  [
    'Minimalist Premium Finish',
    'Sparse composition, clean negative space, restrained detail, elegant typography area, symbolic focal image, upscale literary feel.',
  ],
  [
    'Technical Blueprint Finish',
    'Precise linework, blueprint overlays, coordinate grids, orbital diagrams, clean geometry, subtle glow effects, engineered presentation.',
  ],
  [
    'Scientific Visualization Finish',
    'Accurate-feeling instruments, data overlays, clean diagrams, realistic cosmic scale, controlled color, analytical visual clarity.',
  ],
  ['Dark Cinematic Finish', 'Low-key lighting, deep shadows, strong contrast, controlled highlights, serious atmosphere, mystery-thriller polish.'],
  ['Soft Literary Finish', 'Muted detail, gentle lighting, atmospheric color, subtle texture, symbolic composition, quiet emotional weight.'],
  ['Hand-Inked Finish', 'Visible pen strokes, crosshatching, organic line variation, limited color washes, tactile illustrated texture.'],
  ['Ink and Watercolor Finish', 'Fine ink outlines, translucent watercolor washes, soft edges, paper texture, expressive but controlled color.'],
  ['Charcoal and Graphite Finish', 'Monochrome or limited color, visible sketch texture, smudged shadows, expressive marks, intimate handmade feel.'],
  ['Engraved / Woodcut Finish', 'High-contrast carved lines, bold texture, limited palette, old-world printed feel, symbolic and dramatic.'],
  [
    'Poster Art Finish',
    'Bold graphic shapes, strong silhouettes, simplified detail, high readability, dramatic title area, clean promotional impact.',
  ],
  [
    'Premium Hardcover Finish',
    'Elegant finish, refined composition, restrained palette, tasteful detail, strong title placement, collectible book design feel.',
  ],
]);

export const COLOR_PALETTES = choices([
  [
    'Deep Navy and Amber',
    'Deep navy, charcoal black, warm amber, muted gold, and cream highlights. Good for mystery, science fiction, night scenes, memory, and quiet awe.',
  ],
  [
    'Twilight Blue and Warm Gold',
    'Blue-hour sky colors, soft indigo shadows, warm gold horizon light, pale cream typography, and gentle orange accents. Good for hopeful mystery and cosmic wonder.',
  ],
  [
    'Black, White, and Red Accent',
    'Mostly black and white with one strong red accent. Good for thrillers, horror, crime, literary suspense, and stark symbolic covers.',
  ],
  [
    'Muted Earth Tones',
    'Warm browns, weathered tan, olive green, soft gray, and parchment cream. Good for historical fiction, literary fiction, westerns, craft-centered stories, and grounded human drama.',
  ],
  [
    'Soft Pastels',
    'Pale pink, lavender, sky blue, butter yellow, and warm cream. Good for romance, contemporary fiction, lighter commercial fiction, and gentle magical realism.',
  ],
  [
    'Jewel Tones',
    'Emerald, sapphire, ruby, amethyst, deep gold, and rich shadow. Good for fantasy, epic fantasy, romance, and lush historical drama.',
  ],
  [
    'Cold Blue and Silver',
    'Steel blue, icy cyan, silver, white, and dark gray. Good for hard science fiction, medical, technological, cold environments, and precise analytical stories.',
  ],
  [
    'Neon Noir',
    'Electric cyan, magenta, purple, black, wet reflections, and bright signage. Good for cyberpunk, urban fantasy, tech thrillers, and night-city covers.',
  ],
  [
    'Desert Gold and Dust',
    'Ochre, sand, burnt orange, rust, faded denim blue, and sun-bleached cream. Good for westerns, adventure, historical fiction, and frontier stories.',
  ],
  [
    'Forest Green and Shadow',
    'Deep green, moss, black, bark brown, moonlit gray, and small warm highlights. Good for fantasy, horror, folk horror, mystery, and wilderness adventure.',
  ],
  ['Blood Moon', 'Dark red, black, smoky gray, muted bone, and copper highlights. Good for horror, dark fantasy, crime, and revenge stories.'],
  [
    'Clean White and Soft Blue',
    'White, pale blue, light gray, clean silver, and minimal accent color. Good for contemporary fiction, utopian science fiction, medical or technical themes, and clean premium covers.',
  ],
  [
    'Vintage Paperback',
    'Faded teal, burnt orange, mustard yellow, cream, dark brown, and slightly aged paper tones. Good for retro science fiction, adventure, westerns, and nostalgic genre covers.',
  ],
  [
    'Monochrome Charcoal',
    'Black, charcoal, gray, silver, and off-white. Good for literary fiction, suspense, noir, horror, and serious dramatic covers.',
  ],
  [
    'Warm Human Interior',
    'Amber, honey, warm brown, cream, muted red, and soft shadow. Good for intimate scenes, friendship, family, craft, study interiors, and reflective literary work.',
  ],
  [
    'Cosmic Violet and Blue',
    'Deep violet, midnight blue, cyan star glow, pale lavender, and white highlights. Good for cosmic mystery, space opera, speculative fiction, and dreamlike science fiction.',
  ],
]);

export const LIGHTING = choices([
  ['Golden Hour', 'Golden-hour light, low sun from the horizon, warm amber highlights, long soft shadows, hopeful and cinematic.'],
  [
    'Blue-Hour Twilight',
    'Blue-hour twilight, cool ambient sky light, warm city glow on the horizon, soft rim light around the characters, mysterious and quiet.',
  ],
  ['Moonlit Night', 'Moonlit night, pale silver light from above, deep blue shadows, subtle starlight, isolated and contemplative.'],
  ['Storm-Lit Dusk', 'Storm-lit dusk, dark clouds, flashes of distant lightning, hard-edged highlights, dramatic contrast, tense and foreboding.'],
  ['Warm Lamplight', 'Warm lamplight, single practical light source, amber glow, soft falloff, intimate and thoughtful.'],
  [
    'Window Light',
    'Window light, angled sunbeam through dust-filled air, bright highlights on the subject, soft shadowed background, quiet study atmosphere.',
  ],
  ['Cinematic Rim Light', 'Cinematic rim lighting, subject outlined by backlight, darker foreground, glowing horizon, dramatic silhouette.'],
  ['High-Contrast Noir', 'High-contrast noir lighting, narrow beams of light, deep shadows, sharp silhouettes, secretive and dangerous.'],
  ['Soft Overcast', 'Soft overcast light, diffuse sky illumination, muted colors, low contrast, reflective and grounded.'],
  ['Hard Midday', 'Hard midday light, crisp shadows, high clarity, bright highlights, clean and realistic.'],
  ['Volumetric Light Beams', 'Volumetric light beams, visible shafts of light through mist or dust, atmospheric depth, sacred or awe-filled mood.'],
  ['Cold Laboratory', 'Cold laboratory lighting, clean white-blue illumination, controlled reflections, precise and clinical.'],
  ['Emergency Red', 'Emergency red lighting, low ambient light, pulsing red highlights, urgent and claustrophobic.'],
  [
    'Starlight Plus Artificial Glow',
    'Starlight plus artificial glow, deep cosmic background, faint blue-white highlights, warm human-made light in the foreground.',
  ],
  [
    'Cosmic Awe',
    'Deep night starlight with a faint celestial glow from orbital structures, soft blue highlights, warm human light from the home, wide atmospheric depth.',
  ],
  [
    'Storm Mystery',
    'Storm-lit dusk with dark clouds, distant lightning flashes, wet reflective surfaces, high contrast shadows, tense and mysterious.',
  ],
  ['Warm Study', 'Warm lamplight and angled window light, soft amber glow, visible dust in the beam, gentle shadows, intimate and reflective.'],
  [
    'Signal Discovery',
    'Low-key interior light from a projected data display, cool cyan glow on the face, warm firelight in the background, quiet tension.',
  ],
  [
    'Twilight Horizon',
    'Blue-hour twilight with cool ambient sky light, warm amber glow from the distant city, soft rim light on the main characters, subtle starlight overhead, mysterious but hopeful.',
  ],
]);

export const MOODS = choices([
  ['Mysterious but Hopeful', 'A quiet sense of mystery, with enough warmth and light to suggest discovery, purpose, and possibility.'],
  ['Awe-Filled', 'Vast, cosmic, and humbling, with the feeling that the characters are standing before something much larger than themselves.'],
  ['Contemplative', 'Quiet, thoughtful, and inward-facing, focused on reflection, meaning, memory, and personal choice.'],
  ['Lonely and Expansive', 'Emotionally quiet and spacious, emphasizing isolation against a vast universe or sweeping landscape.'],
  ['Haunted Wonder', 'Beautiful but unsettling, mixing cosmic awe with the feeling that something hidden is waiting beneath the surface.'],
  ['Tense and Foreboding', 'A sense of danger, pressure, or approaching conflict, with visual cues that something is about to go wrong.'],
  ['Intimate and Reflective', 'Warm, close, and personal, with emphasis on human texture, memory, craft, friendship, or private thought.'],
  ['Adventurous', 'Energetic and forward-looking, suggesting exploration, risk, movement, and the thrill of stepping into the unknown.'],
  [
    'Epic and Cinematic',
    'Large-scale, dramatic, and visually bold, suitable for sweeping science fiction, war, discovery, or civilization-scale stakes.',
  ],
  ['Quietly Melancholic', 'Soft sadness without despair, suggesting loss, memory, longing, or the ache of time passing.'],
  ['Defiant', 'Bold, resistant, and determined, with the feeling of standing against authority, fear, or impossible odds.'],
  [
    'Warm and Human',
    'Grounded, humane, and emotionally accessible, emphasizing relationships, home, craft, animals, food, light, and lived-in spaces.',
  ],
  ['Scientific and Precise', 'Clean, intelligent, and analytical, emphasizing systems, diagrams, instruments, discovery, and technical elegance.'],
  [
    'Strange and Uncanny',
    'Slightly off-center and unsettling, suggesting unknown intelligence, alien signals, impossible physics, or hidden patterns.',
  ],
  ['Romantic and Dreamlike', 'Soft, atmospheric, and emotionally heightened, with a sense of longing, beauty, and memory.'],
  ['Dark and Dangerous', 'Shadowed, high-stakes, and threatening, suitable for betrayal, hidden factions, forbidden technology, or cosmic peril.'],
  ['Peaceful', 'Calm, balanced, and restorative, with a sense of safety, quiet, and emotional stillness.'],
  ['Urgent', 'Fast, pressured, and active, suggesting emergency, escape, deadlines, chase sequences, or imminent discovery.'],
  [
    'Ancient and Mythic',
    'Timeless, symbolic, and grand, suggesting deep history, forgotten knowledge, old civilizations, or sacred-scale mysteries.',
  ],
  ['Elegant and Literary', 'Restrained, intelligent, atmospheric, and symbolic, suitable for a more serious or literary science fiction cover.'],
]);

/** The visual languages of each fiction genre of the book form, five each. */
export const GENRE_VISUAL_LANGUAGES: Readonly<Record<string, readonly Choice[]>> = {
  'Literary Fiction': choices([
    [
      'Symbolic Minimalism',
      'Restrained composition, one strong symbolic image, generous negative space, muted palette, elegant typography area, serious literary tone.',
    ],
    [
      'Character in Quiet Setting',
      'A solitary figure in a still room, shoreline, or street, small against the space, soft light, reflective and inward mood.',
    ],
    ['Object as Metaphor', 'One ordinary object carrying the weight of the story, closely framed, tactile texture, quiet light, layered meaning.'],
    [
      'Atmospheric Landscape',
      'A wide field, coast, or cityscape under changing weather, subtle color, distance and stillness, a contemplative mood.',
    ],
    [
      'Abstract Human Emotion',
      'Fragments of faces, hands, or silhouettes dissolving into color and texture, expressive shapes, intimate and ambiguous feeling.',
    ],
  ]),
  'Commercial Fiction': choices([
    ['Strong Central Hook', 'One bold, instantly readable image that states the premise, high contrast, clean background, confident and inviting.'],
    [
      'Relatable Character Focus',
      'An approachable lead character in a recognizable everyday setting, warm expression, bright natural light, accessible mood.',
    ],
    [
      'High-Concept Object',
      'A single striking object or visual twist that hints at the premise, crisp detail, clean space around it, intriguing tone.',
    ],
    [
      'Warm Emotional Drama',
      'Family, friendship, or love shown through close figures, golden light, soft focus background, heartfelt and hopeful mood.',
    ],
    ['Cinematic Mainstream', 'Movie-poster framing, dramatic sky or city, strong silhouette, polished color grading, big and accessible emotion.'],
  ]),
  'Contemporary Fiction': choices([
    ['Modern Everyday Life', 'Kitchens, commutes, apartments, and city streets rendered with fresh color and clean design, honest and current mood.'],
    ['Personal Crossroads', 'A figure at a doorway, fork in the road, or station platform, sense of decision, soft light, quietly charged mood.'],
    ['Relationship Web', 'Several people linked by glances, threads, or shared space, layered composition, warm and complicated feeling.'],
    ['Clean Modern Literary', 'Flat graphic shapes, bold simple color fields, one telling detail, sophisticated and understated tone.'],
    ['Domestic Emotional Realism', 'Lived-in homes, cluttered tables, worn furniture, window light, intimate details, tender and truthful mood.'],
  ]),
  'Historical Fiction': choices([
    ['Period Atmosphere', 'Authentic streets, interiors, costumes, and weather of the era, aged color, soft haze, immersive sense of time.'],
    ['Portrait and Place', 'A period figure seen from behind or in profile against a historic landscape or building, elegant and evocative.'],
    ['Artifact of the Past', 'A letter, map, locket, uniform, or tool of the era in close focus, aged textures, quiet and intimate history.'],
    ['War and Upheaval', 'Smoke, ruins, marching columns, or refugees under dramatic skies, muted palette, grave and sweeping mood.'],
    ['Elegant Period Drama', 'Ballrooms, gardens, gowns, and candlelight, rich fabrics, refined composition, romantic and stately tone.'],
  ]),
  Romance: choices([
    ['Couple-Centered', 'Two romantic leads as the clear focus, emotional closeness, chemistry, warm lighting, inviting color.'],
    ['Small-Town Warmth', 'A charming main street, café, orchard, or seaside cottage, soft seasonal color, cozy and welcoming mood.'],
    ['Contemporary Romantic Comedy', 'Playful illustrated figures, bright flat colors, witty visual details, light and charming energy.'],
    ['Emotional Love Story', 'Tender moment between two people, rain, distance, or a near touch, soft focus, longing and heartfelt mood.'],
    ['Sensual Dramatic Romance', 'Close embrace, rich shadows, deep jewel colors, dramatic lighting, passionate and intense tone.'],
  ]),
  Fantasy: choices([
    ['Enchanted World', 'Luminous forests, floating lights, impossible architecture, rich color, a sense of wonder and discovery.'],
    ['Heroic Figure', 'A determined hero with weapon, staff, or cloak against a dramatic sky, strong silhouette, brave and stirring mood.'],
    ['Magical Object', 'A glowing sword, crown, book, or gem at the center, ornate detail, mystical light, sense of power and destiny.'],
    ['Mythic Landscape', 'Towering mountains, ancient ruins, winding roads, and distant castles, painterly depth, epic and timeless mood.'],
    ['Dark Enchantment', 'Twisted woods, cursed castles, shadowy creatures, cold moonlight, beautiful but dangerous atmosphere.'],
  ]),
  'Epic Fantasy': choices([
    ['Grand Quest Scale', 'A small company crossing a vast landscape toward a far goal, sweeping vistas, heroic journey, epic scope.'],
    ['Kingdoms and Thrones', 'Throne rooms, banners, crowns, and great halls, regal color, political weight, grand and stately mood.'],
    ['Ancient Prophecy', 'Runes, star charts, glowing inscriptions, robed seers, mysterious light, fateful and solemn tone.'],
    ['War of Realms', 'Massed armies, dragons, siege engines, burning skies, dramatic scale, thunderous and epic conflict.'],
    ['Legendary Artifact', 'A storied weapon or relic displayed with reverence, intricate craftsmanship, radiant light, mythic importance.'],
  ]),
  'Urban Fantasy': choices([
    ['Magic in the City', 'Spells crackling between skyscrapers, neon and arcane glyphs, wet streets, modern and magical energy.'],
    ['Supernatural Investigator', 'A tough lead in a coat with a glowing weapon or sigil, city alley, moody light, noir with magic.'],
    ['Hidden Realm', 'A doorway, subway tunnel, or alley opening into another world, contrasting light, secret and enticing mood.'],
    ['Nightlife and Magic', 'Clubs, rooftops, and night markets lit by supernatural glow, saturated color, sleek and dangerous vibe.'],
    ['Modern Mythic', 'Gods, fae, or monsters in contemporary clothes and settings, striking contrasts, bold and mythic modern tone.'],
  ]),
  'Science Fiction': choices([
    [
      'First Contact Mystery',
      'Cosmic silence, strange signals, distant stars, listening instruments, hidden patterns, and a sense that intelligence may be just out of reach.',
    ],
    ['Post-Scarcity Civilization', 'Elegant future cities, abundant green spaces, graceful technology, calm citizens, optimistic and advanced mood.'],
    ['Exploration Science Fiction', 'Explorers on alien terrain, rovers, suits, and unknown horizons, vivid skies, curiosity and adventure.'],
    ['Character Against Vast Scale', 'A lone human figure before a colossal ship, planet, or structure, dramatic scale contrast, awe and isolation.'],
    ['Technical Wonder', 'Gleaming machines, orbital rings, engines, and precise engineering in glorious detail, bright and inspiring mood.'],
  ]),
  'Hard Science Fiction': choices([
    [
      'Plausible Engineering',
      'Realistic spacecraft, habitats, and machinery with visible structure, believable materials, grounded and rigorous tone.',
    ],
    [
      'Scientific Discovery',
      'Laboratories, telescopes, data screens, and researchers at the edge of a breakthrough, cool light, intellectual thrill.',
    ],
    ['Space Infrastructure', 'Stations, elevators, solar arrays, and mining platforms against planets, industrial scale, practical and vast mood.'],
    ['Astronomical Realism', 'Accurate planets, nebulae, stars, and orbital mechanics, deep black space, precise light, majestic and real.'],
    ['Technical Schematic', 'Blueprints, orbital diagrams, coordinate grids, and annotated components, clean linework, engineered and exact mood.'],
  ]),
  'Space Opera': choices([
    ['Sweeping Galactic Scale', 'Vast nebulae, many worlds, great fleets in the distance, rich cosmic color, grand and adventurous scope.'],
    ['Heroic Crew', 'A diverse crew posed before their ship or on a bridge, confident stances, bold color, camaraderie and adventure.'],
    ['Fleet and Battle', 'Capital ships trading fire, fighters streaking past, explosions and light trails, dramatic and thrilling conflict.'],
    ['Alien Worlds', 'Strange landscapes, multiple moons, exotic creatures and cities, vivid unusual color, wonder and otherness.'],
    ['Imperial or Political Drama', 'Thrones among the stars, banners, regal figures, and intrigue, opulent color, tense and majestic mood.'],
  ]),
  'Speculative Fiction': choices([
    ['What-If Symbolism', 'One altered familiar object or scene that embodies the premise, clean composition, provocative and thoughtful tone.'],
    ['Reality Slightly Bent', 'An ordinary setting with one impossible element, subtle surreal detail, calm light, quietly unsettling mood.'],
    [
      'Social Thought Experiment',
      'Crowds, systems, or cities rearranged to show a changed society, graphic clarity, intelligent and questioning tone.',
    ],
    ['Quiet Unreality', 'Empty rooms, still landscapes, and soft impossible light, muted palette, dreamlike and contemplative mood.'],
    ['Conceptual Literary', 'Abstract shapes and symbolic imagery, restrained color, strong negative space, serious and idea-driven tone.'],
  ]),
  Dystopian: choices([
    ['Controlled Society', 'Uniform crowds, towering institutions, rigid geometry, cold palette, a sense of order pressing on the individual.'],
    ['Isolated Rebel', 'A single defiant figure against walls, drones, or ranks, stark contrast, one warm accent, courage under pressure.'],
    ['Ruined Future', 'Collapsed cities, overgrown highways, dust and rust, desaturated color, survival and loss.'],
    ['Surveillance State', 'Cameras, screens, watching eyes, scanning light, cold blue tones, paranoid and oppressive mood.'],
    ['False Utopia', 'Bright perfect streets and smiling faces with a sinister flaw, clean pastel color, polished but uneasy tone.'],
  ]),
  Mystery: choices([
    ['Central Clue', 'One telling clue in sharp focus, a key, letter, or footprint, shadowed surroundings, intriguing and puzzling mood.'],
    ['Atmospheric Setting', 'A fog-bound village, old house, or rain-soaked street at dusk, moody light, secrets waiting to be found.'],
    ['Detective Focus', 'The investigator in silhouette or profile, coat and hat or modern attire, lamplight, sharp and watchful mood.'],
    ['Domestic Secrets', 'A quiet home with something out of place, half-open doors, lit windows, tense and intimate unease.'],
    ['Classic Whodunit', 'A manor, train, or island with a cast of suspects, stylish framing, rich period color, clever and playful tone.'],
  ]),
  Crime: choices([
    ['Gritty Urban Crime', 'Rain-slick streets, alleys, sodium light, harsh shadows, gritty texture, raw and dangerous mood.'],
    ['Evidence and Consequence', 'Crime-scene tape, evidence bags, blood-red accents, stark lighting, grim and forensic tone.'],
    ['Underworld Tension', 'Back rooms, card tables, sharp suits, smoky light, deep shadows, menace and loyalty.'],
    ['Law and Corruption', 'Badges, courthouses, and city halls half in shadow, split lighting, moral ambiguity and pressure.'],
    ['Noir Crime', 'Black-and-white contrast, venetian-blind shadows, lone figures, cigarette smoke, fatalistic and stylish mood.'],
  ]),
  Thriller: choices([
    ['Immediate Danger', 'A figure running or hiding, motion blur, harsh light, bold red accents, urgent and pulse-pounding tone.'],
    ['Conspiracy Web', 'Documents, maps, photographs, and red strings linking them, dim light, paranoid and intricate mood.'],
    ['Techno-Thriller', 'Data streams, servers, drones, and glowing interfaces, cold blue light, high-tech menace.'],
    ['Political Thriller', 'Capitol domes, flags, motorcades, and shadowed figures, muted palette, high stakes and intrigue.'],
    ['Chase and Escape', 'Speeding vehicles, rooftops, bridges, and pursuit lines, dynamic angles, relentless momentum.'],
  ]),
  Suspense: choices([
    ['Something Is Wrong', 'An ordinary scene with one unsettling detail, calm light, quiet tension that grows on a second look.'],
    ['Watched and Vulnerable', 'A figure seen through a window, keyhole, or lens, voyeuristic framing, exposed and uneasy mood.'],
    ['Slow-Burn Tension', 'Long empty corridors, still water, ticking clocks, muted color, patient and mounting dread.'],
    ['Domestic Suspense', 'A perfect house at night with one lit window, suburban calm hiding danger, cool tones, creeping unease.'],
    ['Psychological Unease', 'Distorted reflections, fractured faces, blurred edges, unsettling color, doubt and instability.'],
  ]),
  Horror: choices([
    ['Gothic Horror', 'Crumbling mansions, candlelight, fog, iron gates, and ornate decay, deep shadows, romantic dread.'],
    ['Supernatural Threat', 'A ghostly presence, possessed figure, or shadow in the doorway, cold light, menacing and eerie mood.'],
    ['Psychological Horror', 'Warped rooms, staring eyes, fragmented figures, sickly color, mind-bending and claustrophobic dread.'],
    ['Folk Horror', 'Rural fields, standing stones, masked villagers, and harvest rites, pale daylight, pagan and unsettling mood.'],
    ['Cosmic Horror', 'Vast incomprehensible shapes over tiny figures, impossible geometry, alien color, overwhelming insignificance.'],
  ]),
  Adventure: choices([
    ['Journey Into Danger', 'Explorers on a rope bridge, cliff path, or jungle trail, vivid landscape, bold action, thrilling risk.'],
    ['Treasure and Discovery', 'Hidden temples, old maps, and glinting treasure, warm torchlight, excitement and reward.'],
    ['Survival Expedition', 'Snowfields, deserts, or open seas with a small group enduring, harsh weather, grit and resilience.'],
    ['Swashbuckling Energy', 'Ships, sabers, rigging, and daring leaps, sunlit color, dynamic poses, bold and joyful momentum.'],
    ['Lost World', 'Hidden valleys, strange creatures, and ancient ruins beyond the map, lush color, wonder and danger.'],
  ]),
  'Young Adult': choices([
    ['Teen Protagonist Focus', 'A striking teen lead with an expressive face and bold styling, clean background, personal and intense mood.'],
    ['Coming-of-Age Journey', 'A young figure on a road, rooftop, or shoreline at a turning point, golden or dusky light, hopeful change.'],
    ['Friendship and Found Family', 'A tight group of young characters together, energetic poses, bright color, loyalty and belonging.'],
    ['Identity and Rebellion', 'Bold graphic shapes, torn or split imagery, defiant pose, saturated accents, self-discovery and resistance.'],
    ['Wonder and Stakes', 'A young hero facing something vast or magical, glowing light, high stakes, awe and courage.'],
  ]),
  'Middle Grade': choices([
    ['Wonder and Adventure', 'Kids discovering a secret door, map, or creature, bright saturated color, playful energy, sense of wonder.'],
    ['Friendship Team', 'A lively group of kid heroes with distinct personalities, dynamic poses, cheerful color, teamwork and fun.'],
    ['Cozy Mystery or Quest', 'Attics, libraries, and village lanes with clues to follow, warm light, gentle suspense and curiosity.'],
    ['Whimsical World', 'Imaginative landscapes, talking animals, and quirky buildings, soft bright color, charming and playful mood.'],
    ['Brave Kid Hero', 'A determined child facing a big challenge, heroic framing, strong silhouette, courage and heart.'],
  ]),
  'Magical Realism': choices([
    ['Ordinary World with Magic', 'An everyday street or kitchen touched by one gentle marvel, warm natural light, wonder woven into the familiar.'],
    ['Dreamlike Domestic', 'Homes where furniture floats, flowers bloom indoors, or rooms open to the sky, soft color, tender surreal mood.'],
    ['Memory Made Visible', 'Photographs, shadows, or reflections showing the past beside the present, layered imagery, nostalgic feeling.'],
    ['Poetic Surrealism', 'Symbolic impossible images, birds from books or rivers in rooms, painterly texture, lyrical and strange.'],
    ['Folkloric Everyday', 'Village life with saints, spirits, and legends among the people, vibrant folk color, warm and mythic tone.'],
  ]),
  Western: choices([
    ['Frontier Landscape', 'Vast plains, mesas, and big skies at sunrise or dusk, dusty golden color, open space and solitude.'],
    ['Gunslinger Silhouette', 'A lone figure with hat, coat, boots, and long shadow, framed by sunset or dusty street.'],
    ['Town and Territory', 'A frontier main street, saloon, and rail line, weathered wood, warm dust, settled and lawless tension.'],
    ['Revenge or Justice', 'A rider on a ridge, a sheriff at high noon, or a wanted poster, stark contrast, grim resolve.'],
    ['Modern Western', 'Pickup trucks, oil rigs, fences, and desert highways, sun-bleached color, rugged contemporary mood.'],
  ]),
};

/** The text sent in place of the visual languages when the genre has none. */
export const NO_GENRE_VISUAL_LANGUAGE = 'No genre visual language choices are available until a supported book genre is selected.';

/** The visual languages of a genre (trimmed, exact name); none for any other genre. */
export function genreVisualLanguages(genre: string): readonly Choice[] {
  return Object.hasOwn(GENRE_VISUAL_LANGUAGES, genre.trim()) ? GENRE_VISUAL_LANGUAGES[genre.trim()] : [];
}

/** The title of the visual language picker. */
export function genreVisualLanguageTitle(genre: string): string {
  return genre.trim() ? `${genre.trim()} visual language` : 'Genre visual language';
}

export const DESK_BOOK_POSES = choices([
  ['Lying Flat', 'Lying flat on the desk, front cover visible.'],
  ['Upright Angle', 'Standing upright at a slight angle, front cover and spine visible.'],
  ['Three-Quarter Closed', 'Closed book angled in a three-quarter product view, front cover and spine visible.'],
  ['Stacked Books', 'Slightly stacked on top of other books, with the generated cover still clearly visible.'],
  ['Held In Hands', "Held in someone's hands, with the book as the main focal point and the cover readable."],
]);

export const DESK_CAMERA_ANGLES = choices([
  ['Overhead', 'Overhead flat lay, looking straight down at the book and desk surface.'],
  ['Elevated Three-Quarter', 'Slightly elevated three-quarter view, showing depth while keeping the cover readable.'],
  ['Desk-Level', 'Low desk-level angle, emphasizing the physical book object, thickness, and surface shadows.'],
  ['Room View', 'Medium-distance room view, showing the book in context within the workspace.'],
  ['Close Product Shot', 'Close product shot, focused tightly on the book as the primary subject.'],
  ['Environmental', 'Farther back environmental shot, showing more of the surrounding room and atmosphere.'],
]);

export const DESK_CAMERA_DISTANCES = choices([
  ['Tight Close-Up', 'Tight close-up, mostly book, with minimal surrounding desk context.'],
  ['Medium Desk Shot', 'Medium shot, full desk visible, with the book clearly dominant.'],
  ['Wide Desk Shot', 'Wide shot, desk and window visible, giving the scene more breathing room.'],
  ['Room Context', 'Environmental shot, room context visible, with the book still as the main focal point.'],
]);

/** The camera distance that asks for more of the desk in the mock-up. */
export const WIDE_DESK_SHOT = DESK_CAMERA_DISTANCES[2].value;

export const DESK_TYPES = choices([
  ['Rustic Wood', 'Old rustic wooden desk with visible grain, age, and handmade character.'],
  ['Dark Walnut', 'Dark walnut writing desk with a polished, classic author-study feel.'],
  ['Workshop Table', 'Scarred workshop table with practical wear, texture, and creative messiness.'],
  ['Modern Minimal', 'Minimal modern desk with clean lines, restrained objects, and uncluttered surface.'],
  ['Library Table', 'Library reading table with a scholarly, quiet, book-centered atmosphere.'],
  ['Studio Workbench', "Painter's studio workbench with art-making texture and creative materials nearby."],
]);

export const DESK_ROOM_AMBIANCES = choices([
  ["Writer's Study", "Warm writer's study, intimate, lived-in, and focused on the author workspace."],
  ['Old Library', 'Old-world library with shelves, patina, and a quiet literary atmosphere.'],
  ['Farmhouse Studio', 'Rustic farmhouse studio, grounded, textured, and warmly handmade.'],
  ['Cozy Future Office', 'Futuristic but cozy office, advanced but humane, with warm working details.'],
  ['Rainy Reading Room', 'Rainy window-side reading room with soft reflections and contemplative mood.'],
  ['Dark Academic', 'Dark academic workspace with books, shadows, study objects, and intellectual atmosphere.'],
  ['Sunlit Studio', 'Sunlit creative studio, bright, airy, and calm with artistic workspace energy.'],
]);

export const DESK_LIGHTING = choices([
  ['Warm Window', 'Warm window light angled across the desk, natural and inviting.'],
  ['Golden Hour', 'Golden-hour sunlight through dust-filled air, cinematic, warm, and nostalgic.'],
  ['Twilight + Lamp', 'Blue-hour twilight from a window plus warm lamp light, quiet and atmospheric.'],
  ['Rainy Daylight', 'Rainy gray daylight with soft reflections, subdued, gentle, and realistic.'],
  ['Warm Lamplight', 'Warm lamplight with deep shadows, intimate and dramatic.'],
  ['Moon + City Glow', 'Moonlight and faint city glow, cool, nocturnal, and cinematic.'],
]);

export const DESK_MOODS = choices([
  ['Polished Product', 'Polished, realistic product photography with a clean professional finish and the book as the hero.'],
  ['Warm Workspace', 'Calm, humane author-workspace mood with inviting warmth, craft, and lived-in detail.'],
  ['Literary Study', 'Quiet, intelligent, bookish atmosphere with restrained props, soft shadows, and serious literary tone.'],
  ['Cozy Reading', 'Comfortable, intimate reading mood with gentle light, soft textures, and approachable warmth.'],
  ['Cinematic Editorial', 'Cinematic promotional still with controlled contrast, elegant composition, and premium review-ready polish.'],
  ['Minimal Premium', 'Sparse, upscale, uncluttered product scene with generous negative space and refined restraint.'],
  ['Dark Academic', 'Shadowed scholarly mood with old books, deep tones, and intellectual mystery.'],
  ['Creative Studio', 'Bright creative workspace mood with tactile tools, sketching energy, and handcrafted detail.'],
  ['Futuristic Calm', 'Clean, slightly futuristic workspace mood that feels advanced but warm and human.'],
  ['Rainy Reflective', 'Soft, reflective rainy-day mood with muted light, quiet focus, and gentle melancholy.'],
]);

export const DESK_SURROUNDING_OBJECTS = choices([
  ['Fountain Pen', 'Fountain pen placed near the book as a writing and craft signal.'],
  ['Coffee Cup', 'Coffee cup beside the book, warm and everyday, kept secondary to the cover.'],
  ['Reading Glasses', 'Reading glasses beside the book for a literary, readerly feel.'],
  ['Notebook', 'Notebook or journal with subtle notes, not visually competing with the book.'],
  ['Manuscript Pages', 'Loose manuscript pages or marked-up draft pages, lightly arranged around the book.'],
  ['Brass Lamp', 'Small brass desk lamp adding warmth and study atmosphere.'],
  ['Stack of Books', 'Small stack of books supporting the publishing and reading context.'],
  ['Bookmark', 'Bookmark or ribbon marker as a simple reader-focused detail.'],
  ['Pencil', 'Pencil or mechanical pencil as a quiet writing-tool detail.'],
  ['Ceramic Mug', 'Simple ceramic mug for a grounded, human workspace touch.'],
]);

// ---- picking ------------------------------------------------------------------------------------

/** The choice whose value is the field's (trimmed), or null. */
export function currentChoice(list: readonly Choice[], field: string): Choice | null {
  const value = field.trim();
  return value ? (list.find((c) => c.value === value) ?? null) : null;
}

/** What the preview under a picker shows: the hovered choice, else the current, else the first. */
export function previewChoice<T extends Choice>(list: readonly T[], field: string, hovered: T | null = null): T | null {
  return hovered ?? (currentChoice(list, field) as T | null) ?? list[0] ?? null;
}

/** The trim size of a cover's width and height, or null. */
export function trimSizeOf(width: string, height: string): TrimSize | null {
  return (
    TRIM_SIZES.find(
      (t) => Number(t.width) === Number(width.trim()) && Number(t.height) === Number(height.trim()) && width.trim() !== '' && height.trim() !== '',
    ) ?? null
  );
}

export interface ObjectPart {
  /** The object whose value this part is, or null for text typed by hand. */
  choice: Choice | null;
  text: string;
}

/**
 * The surrounding-objects field read as a sequence of whole object values (several of which
 * hold commas themselves); what matches no object is kept as typed.
 */
export function readObjects(field: string): ObjectPart[] {
  const parts: ObjectPart[] = [];
  let rest = field.trim();
  let loose = '';
  const flush = () => {
    const text = loose
      .trim()
      .replace(/^,\s*|,\s*$/g, '')
      .trim();
    if (text) parts.push({ choice: null, text });
    loose = '';
  };
  while (rest) {
    const found = DESK_SURROUNDING_OBJECTS.find((o) => rest.startsWith(o.value));
    if (found) {
      flush();
      parts.push({ choice: found, text: found.value });
      rest = rest.slice(found.value.length).replace(/^\s*,\s*/, '');
      continue;
    }
    const comma = rest.indexOf(',');
    if (comma < 0) {
      loose += rest;
      rest = '';
    } else {
      loose += rest.slice(0, comma + 1);
      rest = rest.slice(comma + 1).replace(/^\s+/, '');
      loose += ' ';
    }
  }
  flush();
  return parts;
}

/** The field after choosing an object: its value removed when present, else appended. */
export function toggleObject(field: string, object: Choice): string {
  const parts = readObjects(field);
  const kept = parts.filter((p) => p.choice?.value !== object.value);
  const next = kept.length === parts.length ? [...parts, { choice: object, text: object.value }] : kept;
  return next.map((p) => p.text).join(', ');
}

/** The surrounding-objects picker's text: chosen labels, text typed by hand as it stands. */
export function objectsLabel(field: string): string {
  const parts = readObjects(field);
  return parts.length ? parts.map((p) => p.choice?.label ?? p.text).join(', ') : 'Select surrounding objects';
}

// ---- the model's answers ----------------------------------------------------------------------

/** The value of the choice whose label the answer names (trimmed, any case), or null. */
export function matchAnswer(list: readonly Choice[], answer: unknown): string | null {
  if (typeof answer !== 'string') return null;
  const wanted = answer.trim().toLowerCase();
  return wanted ? (list.find((c) => c.label.toLowerCase() === wanted)?.value ?? null) : null;
}

/** The art style an answer names by id or by label; "concept-art" when it names none. */
export function matchArtStyle(answer: unknown): string {
  const text = typeof answer === 'string' ? answer.trim() : '';
  const byId = text ? artStyle(text) : null;
  if (byId) return byId.value;
  const byLabel = ART_STYLES.find((s) => s.label.toLowerCase() === text.toLowerCase());
  return byLabel?.value ?? DEFAULT_ART_STYLE;
}

/** The art style a stored text names, by id or by label in any case; "" when none. */
export function storedArtStyle(text: string): string {
  const t = text.trim();
  if (!t) return '';
  return (artStyle(t) ?? ART_STYLES.find((s) => s.label.toLowerCase() === t.toLowerCase()))?.value ?? '';
}

/** The choices as the model reads them: one "- label: value" line each. */
export function allowedChoices(list: readonly Choice[]): string {
  return list.map((c) => `- ${c.label}: ${c.value}`).join('\n');
}

export function allowedArtStyles(list: readonly ArtStyle[] = ART_STYLES): string {
  return list.map((s) => `- ${s.label}: ${s.promptGuidance}`).join('\n');
}

export function allowedGenreVisualLanguages(genre: string): string {
  const list = genreVisualLanguages(genre);
  return list.length ? allowedChoices(list) : NO_GENRE_VISUAL_LANGUAGE;
}
