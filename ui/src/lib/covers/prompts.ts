// The image prompts the covers view writes itself: the flat wraparound cover from the cover's
// fields and the book details, and the desk mock-up from the desk options; with the snapshots
// of what each was built from, kept in the cover's versions.
import { artStyle } from '$lib/ai/art-styles';
import { POINT_OF_VIEW_LABELS, type BookDetails } from '$lib/book/book-file';
import { coverDimensions, type BookCover } from './cover-file';
import { DESK_CAMERA_DISTANCES, WIDE_DESK_SHOT } from './vocabularies';

const AGE_LABELS: Record<string, string> = { child: 'Child', teen: 'Teen', 'young-adult': 'Young adult', adult: 'Adult' };
const LENS_LABELS: Record<string, string> = { female: 'Female', male: 'Male' };

export const ageGroupLabel = (value: string) => (Object.hasOwn(AGE_LABELS, value) ? AGE_LABELS[value] : 'Not set');
export const lensLabel = (value: string) => (Object.hasOwn(LENS_LABELS, value) ? LENS_LABELS[value] : 'Any lens');
export const pointOfViewLabel = (value: string) =>
  POINT_OF_VIEW_LABELS[value as keyof typeof POINT_OF_VIEW_LABELS] ?? POINT_OF_VIEW_LABELS.third_person;

/** The audience and market feel of a book: its kind, genre, age group, lens and point of view. */
export function audienceMarketFeel(book: BookDetails): string {
  return [
    book.bookType === 'nonfiction' ? 'Nonfiction' : 'Fiction',
    book.genre.trim(),
    ageGroupLabel(book.audienceAgeGroup),
    lensLabel(book.audienceSexGender),
    pointOfViewLabel(book.pointOfView),
  ]
    .filter((t) => t && t !== 'Not set' && t !== 'Any lens')
    .join(', ');
}

/** The book and cover values a flat prompt is built from, as its version keeps them. */
export function flatPromptSnapshot(book: BookDetails, cover: BookCover): Record<string, string> {
  const dims = coverDimensions(cover);
  return {
    bookTitle: book.title,
    subtitleOrSeriesLine: book.subtitleOrSeriesLine,
    authorName: book.authorName,
    bookNumber: book.bookNumber,
    seriesName: book.seriesName,
    genre: book.genre,
    bookType: book.bookType,
    audienceAgeGroup: ageGroupLabel(book.audienceAgeGroup),
    audienceSexGender: lensLabel(book.audienceSexGender),
    pointOfView: pointOfViewLabel(book.pointOfView),
    backCoverTagline: book.backCoverTagline,
    backCoverBlurb: book.backCoverBlurb,
    publisherOrImprint: book.publisherOrImprint,
    isbn: book.isbnPlaceholder,
    trimWidthIn: cover.trimWidthIn,
    trimHeightIn: cover.trimHeightIn,
    spineWidthIn: cover.spineWidthIn,
    fullCoverWidthIn: dims.fullCoverWidthIn,
    fullCoverHeightIn: dims.fullCoverHeightIn,
    aspectRatio: dims.aspectRatio,
    bleedIn: cover.bleedIn,
    safeMarginIn: cover.safeMarginIn,
    frontCoverConceptStrategy: cover.frontCoverConceptStrategy,
    frontCoverVisualDescription: cover.frontCoverVisualDescription,
    backCoverVisualDescription: cover.backCoverVisualDescription,
    spineVisualDescription: cover.spineVisualDescription,
    frontCoverFocalElements: cover.frontCoverFocalElements,
    backCoverFocalElements: cover.backCoverFocalElements,
    spineIconOrEmblem: cover.spineIconOrEmblem,
    artStyle: artStyle(cover.artStyle)?.label ?? '',
    renderingStyle: cover.renderingStyle,
    colorPalette: cover.colorPalette,
    lightingDescription: cover.lightingDescription,
    moodDescription: cover.moodDescription,
    genreVisualLanguage: cover.genreVisualLanguage,
    textAccuracyGuidance: cover.textAccuracyGuidance,
    negativePromptRules: cover.negativePromptRules,
    finalImageGoal: cover.finalImageGoal,
  };
}

/** The desk options a mock-up prompt is built from. */
export function deskOptionsSnapshot(cover: BookCover): Record<string, string> {
  return {
    bookPose: cover.deskBookPose,
    cameraAngle: cover.deskCameraAngle,
    cameraDistance: cover.deskCameraDistance,
    deskOrSurface: cover.deskType,
    roomOrEnvironment: cover.deskRoomAmbiance,
    lightingDescription: cover.deskLighting,
    mockupMoodDescription: cover.deskMockupMoodDescription.trim() || cover.moodDescription,
    surroundingObjects: cover.deskSurroundingObjects,
  };
}

const OPENING = `Create a single flat wraparound book cover artwork image for a printed book.

This must be a full cover spread laid flat, not a 3D mockup.

The image layout must be:

- Left: back cover
- Center: spine
- Right: front cover

Do not render this as a physical book mockup.
Do not show the finished cover sitting on a desk.
Do not show the finished cover standing upright.
Do not show the finished cover as a physical book with pages, paper edges, thickness, curved boards, or product-photo shadows.
Do not add camera perspective to the full cover layout.
The full wraparound cover itself should be flat and front-facing, like a print layout artwork file.
The artwork printed on the cover may contain normal illustrated depth, shadows, objects, interiors, landscapes, or perspective as needed.`;

const COMPOSITION = [
  '- Make the front cover visually dominant.',
  '- Make the back cover quieter and more text-friendly.',
  '- Make the spine clearly separate the back and front covers.',
  '- Keep the entire spread balanced.',
  '- Avoid clutter.',
  '- Avoid tiny unreadable visual noise.',
  '- Avoid cropping important characters or objects at the trim edges.',
  '- Avoid placing faces or key objects on the spine folds.',
  '- Leave readable space for title, subtitle, author name, tagline, and blurb.',
  '- The full image must be one continuous horizontal wraparound cover.',
  '- The flat cover layout must not have camera perspective.',
  '- The illustration or artwork inside the cover panels may have normal artistic depth, light, and shadow.',
  '- The cover should feel professional, polished, and suitable for later refinement into a publisher-ready PDF.',
].join('\n');

const NEGATIVE = [
  'Do not create a 3D book mockup.',
  'Do not show the completed cover lying on a desk.',
  'Do not show the completed cover standing upright.',
  'Do not render the completed cover as a physical object with pages, paper edges, thickness, curved boards, or product-photo shadows.',
  'Do not add camera perspective to the full wraparound layout.',
  'Do not create an open physical book mockup.',
  'Do not create separate images for front, spine, and back.',
  'Do not ignore the requested back-cover, spine, and front-cover proportions.',
  'Do not make the spine too wide.',
  'Do not make the back cover and front cover unequal widths.',
  'Do not place the barcode on the front cover.',
  'Do not put the title only on the back cover.',
  'Do not invent a different author name.',
  'Do not draw visible vertical separator lines.',
  'Do not draw visible spine boundary lines.',
  'Do not draw visible fold guides.',
  'Do not draw visible trim guides.',
  'Do not draw crop marks.',
  'Do not draw registration marks.',
  'Do not draw layout marks.',
  'Do not bake printer template guides into the artwork.',
];

const paragraphs = (items: string[]) => items.filter((t) => t.trim() !== '').join('\n\n');
const list = (items: string[]) => items.filter((t) => t !== '').join('\n');
/** A "label: value" item, or "" when the value is empty. */
const labelled = (label: string, value: string) => (value.trim() ? `${label}${value.trim()}` : '');

function section(name: string, content: string): string {
  return content.trim() ? `---\n\n## ${name}\n\n${content}` : '';
}

/** The prompt of a flat wraparound cover. */
export function flatCoverPrompt(book: BookDetails, cover: BookCover): string {
  const dims = coverDimensions(cover);
  const title = book.title.trim();
  const subtitle = book.subtitleOrSeriesLine.trim();
  const author = book.authorName.trim();
  const trimW = cover.trimWidthIn.trim();
  const trimH = cover.trimHeightIn.trim();
  const spine = cover.spineWidthIn.trim();

  const metadata = paragraphs(
    (
      [
        ['Title', book.title],
        ['Subtitle or series line', book.subtitleOrSeriesLine],
        ['Author name', book.authorName],
        ['Book number', book.bookNumber],
        ['Series name', book.seriesName],
        ['Genre', book.genre],
        ['Back cover tagline', book.backCoverTagline],
        ['Back cover blurb', book.backCoverBlurb],
        ['Publisher or imprint', book.publisherOrImprint],
        ['ISBN or barcode placeholder', book.isbnPlaceholder],
      ] as const
    ).map(([label, value]) => labelled(`${label}: `, value)),
  );

  const trimLines = list([
    labelled('- Front cover width: ', trimW && `${trimW} inches`),
    labelled('- Front cover height: ', trimH && `${trimH} inches`),
  ]);
  const proportionLines = list([
    labelled('- Back cover width: ', trimW && `${trimW} inches`),
    labelled('- Spine width: ', spine && `${spine} inches`),
    labelled('- Front cover width: ', trimW && `${trimW} inches`),
    labelled('- Total cover width: ', dims.fullCoverWidthIn && `${dims.fullCoverWidthIn} inches`),
    labelled('- Total cover height: ', dims.fullCoverHeightIn && `${dims.fullCoverHeightIn} inches`),
    labelled('- Aspect ratio: ', dims.aspectRatio),
    labelled('- Aspect ratio decimal: ', dims.aspectRatioDecimal),
  ]);
  const layout = paragraphs([
    trimLines ? `Book trim size:\n\n${trimLines}` : '',
    labelled('Spine width: ', spine && `${spine} inches`),
    proportionLines
      ? `The complete flat cover spread should use these proportions:\n\n${proportionLines}`
      : 'The complete flat cover spread should use these proportions:',
    'Maintain these proportions visually. The spine should be narrow but clearly present as the center area between the back and front covers.',
    'Do not draw visible guide lines, divider lines, fold lines, trim lines, crop marks, registration marks, or layout marks in the final artwork.',
    'The transitions between back cover, spine, and front cover should be layout-aware but visually integrated into the design.',
    'Leave safe visual margins near all outer edges. Avoid placing important faces, title text, or major visual details near the spine fold areas.',
  ]);

  const structure = paragraphs(
    (
      [
        ['Front Cover Concept Strategy', cover.frontCoverConceptStrategy],
        ['Front Cover Visual Description', cover.frontCoverVisualDescription],
        ['Back Cover Visual Description', cover.backCoverVisualDescription],
        ['Spine Visual Description', cover.spineVisualDescription],
        ['Front Cover Focal Elements', cover.frontCoverFocalElements],
        ['Back Cover Focal Elements', cover.backCoverFocalElements],
        ['Spine Icon or Emblem', cover.spineIconOrEmblem],
      ] as const
    ).map(([heading, value]) => (value.trim() ? `### ${heading}\n\n${value.trim()}` : '')),
  );

  const front = paragraphs([
    'The front cover should be the strongest visual area of the full spread.',
    `Include:\n\n${list([
      labelled('- Large readable title: ', title),
      labelled('- Subtitle or series line if provided: ', subtitle),
      labelled('- Author name near the bottom: ', author),
      '- Strong focal image',
      '- Clear genre signal',
      '- Room for the artwork to breathe',
    ])}`,
    'The front cover should visually communicate the central promise of the book.',
  ]);

  const spineItems = list([
    labelled('- Title: ', title),
    labelled('- Author name: ', author),
    labelled('- Book number if provided: ', book.bookNumber),
    labelled('- Optional icon or emblem: ', cover.spineIconOrEmblem),
  ]);
  const spineSection = paragraphs(['The spine should include:', spineItems, 'The spine should be readable, elegant, and uncluttered.']);

  const back = paragraphs([
    'The back cover should feel visually connected to the front cover, using the same world, lighting, palette, and atmosphere.',
    `Include space for:\n\n${list([
      labelled('- Tagline if provided: ', book.backCoverTagline),
      labelled('- Short blurb if provided: ', book.backCoverBlurb),
      '- Optional review quote area',
      labelled('- Optional publisher or imprint mark if provided: ', book.publisherOrImprint),
      labelled('- Barcode / ISBN placeholder if provided: ', book.isbnPlaceholder),
    ])}`,
    'The back cover should support the front cover without competing with it.',
  ]);

  const look = artStyle(cover.artStyle);
  const art = paragraphs([
    look ? `Art style: ${look.label}. ${look.promptGuidance}` : '',
    labelled('Rendering style: ', cover.renderingStyle),
    labelled('Genre visual language: ', cover.genreVisualLanguage),
    labelled('Color palette: ', cover.colorPalette),
    labelled('Lighting description: ', cover.lightingDescription),
    labelled('Mood description: ', cover.moodDescription),
    labelled('Audience or market feel: ', audienceMarketFeel(book)),
  ]);

  const accuracy = paragraphs([
    cover.textAccuracyGuidance.trim(),
    'If title, subtitle, author name, tagline, or blurb text is included, generate it as cleanly and accurately as possible.',
    'Prioritize clear typography placement and overall cover design.',
    'Typography may be refined later in a layout tool, so do not let imperfect text ruin the composition.',
  ]);
  const negative = paragraphs([cover.negativePromptRules.trim(), ...NEGATIVE]);
  const goal = paragraphs([
    cover.finalImageGoal.trim(),
    'Create a polished, professional flat wraparound book cover concept that can later be refined into a publisher-ready PDF.',
  ]);

  return paragraphs([
    OPENING,
    section('Book Metadata', metadata),
    section('Physical Layout', layout),
    section('Cover Structure', structure),
    section('Front Cover Requirements', front),
    section('Spine Requirements', spineSection),
    section('Back Cover Requirements', back),
    section('Art Direction', art),
    section('Composition Rules', COMPOSITION),
    section('Text Accuracy Guidance', accuracy),
    section('Negative Instructions', negative),
    section('Final Image Goal', goal),
  ]);
}

const DESK_OPENING = `Create a realistic book mockup scene using the provided front-cover reference image as the printed artwork on the physical book.

Do not redesign the cover.
Do not invent a new cover.
Do not change the title, author name, main imagery, color palette, or cover composition.
Use the provided front-cover reference image as the actual printed artwork on the front board.`;

const WIDE_SHOT =
  'Show full desk context. The book should occupy roughly 35-50% of the image width. Include visible desk surface, nearby props, and part of the room or window. Do not frame this as a tight product close-up.';

const DESK_COMPOSITION = [
  'The book should be the main focal point.',
  'Show the book as a real physical object with realistic cover material, thickness, spine, page block, edges, and shadows.',
  'If the book is angled, show the front cover and spine clearly.',
  'If the book is lying flat, show the front cover clearly and allow the spine to be visible only if the camera angle makes it natural.',
  'The scene should look like professional book product photography or a cinematic promotional still.',
  'Keep the environment supportive but not distracting.',
  'Do not clutter the desk.',
  'Do not obscure the title or author name.',
  'Do not crop the book too tightly unless the selected camera distance asks for a close-up.',
  'Do not place the entire flat wraparound cover image on the front board.',
  'Do not show the back cover panel on the front cover.',
  'Do not show the spine crop on the front face.',
  'Do not make the front cover wider than the selected trim aspect ratio.',
  'Do not treat the full spread aspect ratio as the front cover aspect ratio.',
].join('\n\n');

const titled = (title: string, content: string) => (content.trim() ? `## ${title}\n\n${content.trim()}` : '');

/** Whether a camera distance field holds the wide desk shot (by value or by label). */
export function isWideDeskShot(distance: string): boolean {
  const t = distance.trim();
  const wide = DESK_CAMERA_DISTANCES.find((c) => c.value === WIDE_DESK_SHOT)!;
  return t === wide.value || t === wide.label;
}

/** The prompt of a desk mock-up of the cover. */
export function deskMockupPrompt(cover: BookCover): string {
  const ratio = [cover.trimWidthIn.trim(), cover.trimHeightIn.trim()].filter(Boolean).join(':');
  const mapping = [
    'Reference image 1 is the front cover crop. It must be printed on the front board of the physical book.',
    '',
    'Reference image 2 is the spine crop. It may be printed only on the physical spine if the spine is visible.',
    '',
    'Reference image 3 is the full flat wraparound spread for context only. Use it only to understand how the front, spine, and back relate to each other.',
    '',
    'When creating the physical book mockup:',
    '',
    '- Use reference image 1 as the primary visible front-cover artwork.',
    '- Use reference image 2 only on the narrow physical spine.',
    '- Use reference image 3 only as layout context.',
    '- Do not paste the full wraparound spread onto the front board.',
    '- Do not stretch the entire wraparound spread across the front of the book.',
    '- Do not include spine artwork on the front face.',
    '- Do not include back-cover artwork on the front face.',
    ratio ? `- Preserve the front cover's trim aspect ratio: ${ratio}.` : "- Preserve the front cover's trim aspect ratio.",
    '- The visible front cover should look like a normal book cover, not a full spread.',
  ].join('\n');
  return paragraphs([
    DESK_OPENING,
    titled('Reference Image Mapping', mapping),
    titled('Book Pose', cover.deskBookPose),
    titled('Camera Angle', cover.deskCameraAngle),
    titled('Camera Distance', cover.deskCameraDistance),
    titled('Desk or Surface', cover.deskType),
    titled('Room or Environment', cover.deskRoomAmbiance),
    titled('Lighting', cover.deskLighting),
    titled('Ambiance and Mood', cover.deskMockupMoodDescription.trim() || cover.moodDescription),
    titled('Surrounding Objects', cover.deskSurroundingObjects),
    isWideDeskShot(cover.deskCameraDistance) ? titled('Wide Desk Shot Requirements', WIDE_SHOT) : '',
    titled('Composition Requirements', DESK_COMPOSITION),
    titled('Final Goal', 'Create a polished promotional image of the physical book using the provided front-cover and spine reference artwork.'),
  ]);
}
