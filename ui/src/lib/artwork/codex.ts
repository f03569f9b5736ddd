// The pictures of the codex overview's cards, by section; loaded with the codex views.
import atlasCharacters from './png/codex-characters.png';
import atlasConcepts from './png/codex-concepts.png';
import atlasEvents from './png/codex-events.png';
import atlasItems from './png/codex-items.png';
import atlasLocations from './png/codex-locations.png';
import atlasOrganizations from './png/codex-organizations.png';
import atlasStyle from './png/codex-style.png';

export const codexAtlas: Record<string, string> = {
  Characters: atlasCharacters,
  Concepts: atlasConcepts,
  Events: atlasEvents,
  Items: atlasItems,
  Locations: atlasLocations,
  Organizations: atlasOrganizations,
  Style: atlasStyle,
};
