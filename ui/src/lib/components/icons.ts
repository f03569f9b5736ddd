// The interface's icon vocabulary: each name drawn by one icon of the open icon set we carry,
// as the outline of its regular weight (see the icon-path loader in vite.config.ts).
import Archive from 'icon-path:Archive';
import ArrowClockwise from 'icon-path:ArrowClockwise';
import ArrowCounterClockwise from 'icon-path:ArrowCounterClockwise';
import ArrowLeft from 'icon-path:ArrowLeft';
import ArrowUUpLeft from 'icon-path:ArrowUUpLeft';
import ArrowUUpRight from 'icon-path:ArrowUUpRight';
import ArrowsIn from 'icon-path:ArrowsIn';
import ArrowsOut from 'icon-path:ArrowsOut';
import BookBookmark from 'icon-path:BookBookmark';
import BookOpen from 'icon-path:BookOpen';
import BookOpenText from 'icon-path:BookOpenText';
import Books from 'icon-path:Books';
import CaretDown from 'icon-path:CaretDown';
import CaretLeft from 'icon-path:CaretLeft';
import CaretRight from 'icon-path:CaretRight';
import ChatCircle from 'icon-path:ChatCircle';
import Check from 'icon-path:Check';
import CheckCircle from 'icon-path:CheckCircle';
import CircleNotch from 'icon-path:CircleNotch';
import ClockCounterClockwise from 'icon-path:ClockCounterClockwise';
import Copy from 'icon-path:Copy';
import DotsThreeVertical from 'icon-path:DotsThreeVertical';
import DownloadSimple from 'icon-path:DownloadSimple';
import Eye from 'icon-path:Eye';
import EyeSlash from 'icon-path:EyeSlash';
import Eyeglasses from 'icon-path:Eyeglasses';
import FileText from 'icon-path:FileText';
import FilmSlate from 'icon-path:FilmSlate';
import Folder from 'icon-path:Folder';
import Gauge from 'icon-path:Gauge';
import Gear from 'icon-path:Gear';
import GitBranch from 'icon-path:GitBranch';
import ImageSquare from 'icon-path:ImageSquare';
import Images from 'icon-path:Images';
import Key from 'icon-path:Key';
import Laptop from 'icon-path:Laptop';
import Layout from 'icon-path:Layout';
import ListChecks from 'icon-path:ListChecks';
import ListNumbers from 'icon-path:ListNumbers';
import MagnifyingGlass from 'icon-path:MagnifyingGlass';
import MapPin from 'icon-path:MapPin';
import Minus from 'icon-path:Minus';
import Moon from 'icon-path:Moon';
import Note from 'icon-path:Note';
import Notebook from 'icon-path:Notebook';
import Package from 'icon-path:Package';
import PaperPlaneRight from 'icon-path:PaperPlaneRight';
import PencilSimple from 'icon-path:PencilSimple';
import Plus from 'icon-path:Plus';
import Rows from 'icon-path:Rows';
import Scroll from 'icon-path:Scroll';
import ShieldCheck from 'icon-path:ShieldCheck';
import SignOut from 'icon-path:SignOut';
import Sidebar from 'icon-path:Sidebar';
import Sparkle from 'icon-path:Sparkle';
import Sun from 'icon-path:Sun';
import Timer from 'icon-path:Timer';
import Trash from 'icon-path:Trash';
import UploadSimple from 'icon-path:UploadSimple';
import User from 'icon-path:User';
import Users from 'icon-path:Users';
import Warning from 'icon-path:Warning';
import X from 'icon-path:X';

export const ICONS = {
  archive: Archive,
  'alert-triangle': Warning,
  'arrow-left': ArrowLeft,
  'book-copy': Books,
  'book-marked': BookBookmark,
  'book-open': BookOpen,
  'book-open-text': BookOpenText,
  check: Check,
  'check-circle': CheckCircle,
  'chevron-down': CaretDown,
  'chevron-left': CaretLeft,
  'chevron-right': CaretRight,
  clapperboard: FilmSlate,
  copy: Copy,
  download: DownloadSimple,
  'ellipsis-vertical': DotsThreeVertical,
  eye: Eye,
  'eye-off': EyeSlash,
  'file-text': FileText,
  folder: Folder,
  gauge: Gauge,
  'git-branch': GitBranch,
  glasses: Eyeglasses,
  history: ClockCounterClockwise,
  'image-plus': ImageSquare,
  images: Images,
  key: Key,
  laptop: Laptop,
  'list-checks': ListChecks,
  'list-ordered': ListNumbers,
  loader: CircleNotch,
  'log-out': SignOut,
  'map-pin': MapPin,
  maximize: ArrowsOut,
  'message-circle': ChatCircle,
  minimize: ArrowsIn,
  minus: Minus,
  moon: Moon,
  'notebook-text': Notebook,
  package: Package,
  'panel-left': Sidebar,
  'panel-left-close': Sidebar,
  'panel-left-open': Sidebar,
  'panel-right-close': Sidebar,
  'panel-right-open': Sidebar,
  'panel-top-close': Layout,
  'panel-top-open': Layout,
  pencil: PencilSimple,
  plus: Plus,
  redo: ArrowUUpRight,
  refresh: ArrowClockwise,
  'rotate-ccw': ArrowCounterClockwise,
  rows: Rows,
  'scroll-text': Scroll,
  search: MagnifyingGlass,
  send: PaperPlaneRight,
  settings: Gear,
  'shield-check': ShieldCheck,
  sparkles: Sparkle,
  'sticky-note': Note,
  sun: Sun,
  timer: Timer,
  trash: Trash,
  undo: ArrowUUpLeft,
  upload: UploadSimple,
  user: User,
  users: Users,
  x: X,
};

export type IconName = keyof typeof ICONS;

export const ICON_NAMES = Object.keys(ICONS) as IconName[];

/** Icons drawn mirrored left to right, so right-hand panel controls point the other way. */
export const MIRRORED_ICONS: ReadonlySet<string> = new Set(['panel-right-close', 'panel-right-open']);

/** Every icon of the set spans 256 by 256 units. */
export const ICON_BOX = 256;

/** The outline of the named icon, as SVG path data on the ICON_BOX square; the page icon for an unknown name. */
export function iconPath(name: string): string {
  const table = ICONS as Record<string, string>;
  return Object.hasOwn(table, name) ? table[name] : table['file-text'];
}
