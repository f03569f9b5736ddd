// The interface's icon vocabulary: each name drawn by one icon of the open icon set we carry.
import type { Component } from 'svelte';
import Archive from 'phosphor-svelte/lib/Archive';
import ArrowCounterClockwise from 'phosphor-svelte/lib/ArrowCounterClockwise';
import ArrowLeft from 'phosphor-svelte/lib/ArrowLeft';
import ArrowUUpLeft from 'phosphor-svelte/lib/ArrowUUpLeft';
import ArrowUUpRight from 'phosphor-svelte/lib/ArrowUUpRight';
import ArrowsIn from 'phosphor-svelte/lib/ArrowsIn';
import ArrowsOut from 'phosphor-svelte/lib/ArrowsOut';
import BookBookmark from 'phosphor-svelte/lib/BookBookmark';
import BookOpen from 'phosphor-svelte/lib/BookOpen';
import BookOpenText from 'phosphor-svelte/lib/BookOpenText';
import Books from 'phosphor-svelte/lib/Books';
import CaretDown from 'phosphor-svelte/lib/CaretDown';
import CaretRight from 'phosphor-svelte/lib/CaretRight';
import ChatCircle from 'phosphor-svelte/lib/ChatCircle';
import Check from 'phosphor-svelte/lib/Check';
import CheckCircle from 'phosphor-svelte/lib/CheckCircle';
import CircleNotch from 'phosphor-svelte/lib/CircleNotch';
import ClockCounterClockwise from 'phosphor-svelte/lib/ClockCounterClockwise';
import Copy from 'phosphor-svelte/lib/Copy';
import DotsThreeVertical from 'phosphor-svelte/lib/DotsThreeVertical';
import DownloadSimple from 'phosphor-svelte/lib/DownloadSimple';
import Eye from 'phosphor-svelte/lib/Eye';
import EyeSlash from 'phosphor-svelte/lib/EyeSlash';
import Eyeglasses from 'phosphor-svelte/lib/Eyeglasses';
import FileText from 'phosphor-svelte/lib/FileText';
import FilmSlate from 'phosphor-svelte/lib/FilmSlate';
import Folder from 'phosphor-svelte/lib/Folder';
import Gauge from 'phosphor-svelte/lib/Gauge';
import Gear from 'phosphor-svelte/lib/Gear';
import GitBranch from 'phosphor-svelte/lib/GitBranch';
import ImageSquare from 'phosphor-svelte/lib/ImageSquare';
import Images from 'phosphor-svelte/lib/Images';
import Key from 'phosphor-svelte/lib/Key';
import Laptop from 'phosphor-svelte/lib/Laptop';
import Layout from 'phosphor-svelte/lib/Layout';
import ListChecks from 'phosphor-svelte/lib/ListChecks';
import ListNumbers from 'phosphor-svelte/lib/ListNumbers';
import MagnifyingGlass from 'phosphor-svelte/lib/MagnifyingGlass';
import MapPin from 'phosphor-svelte/lib/MapPin';
import Minus from 'phosphor-svelte/lib/Minus';
import Moon from 'phosphor-svelte/lib/Moon';
import Note from 'phosphor-svelte/lib/Note';
import Notebook from 'phosphor-svelte/lib/Notebook';
import Package from 'phosphor-svelte/lib/Package';
import PaperPlaneRight from 'phosphor-svelte/lib/PaperPlaneRight';
import PencilSimple from 'phosphor-svelte/lib/PencilSimple';
import Plus from 'phosphor-svelte/lib/Plus';
import Rows from 'phosphor-svelte/lib/Rows';
import Scroll from 'phosphor-svelte/lib/Scroll';
import ShieldCheck from 'phosphor-svelte/lib/ShieldCheck';
import Sidebar from 'phosphor-svelte/lib/Sidebar';
import Sparkle from 'phosphor-svelte/lib/Sparkle';
import Sun from 'phosphor-svelte/lib/Sun';
import Timer from 'phosphor-svelte/lib/Timer';
import Trash from 'phosphor-svelte/lib/Trash';
import User from 'phosphor-svelte/lib/User';
import Users from 'phosphor-svelte/lib/Users';
import Warning from 'phosphor-svelte/lib/Warning';
import X from 'phosphor-svelte/lib/X';

export const ICONS = {
  'archive': Archive,
  'alert-triangle': Warning,
  'arrow-left': ArrowLeft,
  'book-copy': Books,
  'book-marked': BookBookmark,
  'book-open': BookOpen,
  'book-open-text': BookOpenText,
  'check': Check,
  'check-circle': CheckCircle,
  'chevron-down': CaretDown,
  'chevron-right': CaretRight,
  'clapperboard': FilmSlate,
  'copy': Copy,
  'download': DownloadSimple,
  'ellipsis-vertical': DotsThreeVertical,
  'eye': Eye,
  'eye-off': EyeSlash,
  'file-text': FileText,
  'folder': Folder,
  'gauge': Gauge,
  'git-branch': GitBranch,
  'glasses': Eyeglasses,
  'history': ClockCounterClockwise,
  'image-plus': ImageSquare,
  'images': Images,
  'key': Key,
  'laptop': Laptop,
  'list-checks': ListChecks,
  'list-ordered': ListNumbers,
  'loader': CircleNotch,
  'map-pin': MapPin,
  'maximize': ArrowsOut,
  'message-circle': ChatCircle,
  'minimize': ArrowsIn,
  'minus': Minus,
  'moon': Moon,
  'notebook-text': Notebook,
  'package': Package,
  'panel-left': Sidebar,
  'panel-left-close': Sidebar,
  'panel-left-open': Sidebar,
  'panel-right-close': Sidebar,
  'panel-right-open': Sidebar,
  'panel-top-close': Layout,
  'panel-top-open': Layout,
  'pencil': PencilSimple,
  'plus': Plus,
  'redo': ArrowUUpRight,
  'rotate-ccw': ArrowCounterClockwise,
  'rows': Rows,
  'scroll-text': Scroll,
  'search': MagnifyingGlass,
  'send': PaperPlaneRight,
  'settings': Gear,
  'shield-check': ShieldCheck,
  'sparkles': Sparkle,
  'sticky-note': Note,
  'sun': Sun,
  'timer': Timer,
  'trash': Trash,
  'undo': ArrowUUpLeft,
  'user': User,
  'users': Users,
  'x': X,
};

export type IconName = keyof typeof ICONS;

export const ICON_NAMES = Object.keys(ICONS) as IconName[];

/** Icons drawn mirrored left to right, so right-hand panel controls point the other way. */
export const MIRRORED_ICONS: ReadonlySet<string> = new Set(['panel-right-close', 'panel-right-open']);

/** Every icon of the set spans 256 by 256 units. */
export const ICON_BOX = 256;

export function iconComponent(name: string): Component<Record<string, unknown>> {
  const table = ICONS as unknown as Record<string, Component<Record<string, unknown>>>;
  return Object.hasOwn(table, name) ? table[name] : table['file-text'];
}
