export {
  CATALOG_URL,
  GIF_FILE_NAME_RULE,
  GIF_MODEL_IDS,
  GIF_SHARING_FAMILIES,
  catalogGifUrl,
  catalogSelectionKey,
  gifFitsModel,
  parseCatalog,
  parseGifModels,
} from "./catalog";
export type { CatalogItem } from "./catalog";
export { foldSearchText, matchesSearch } from "./search";
export type { Searchable } from "./search";
export { GifThumbnail } from "./GifThumbnail";
export type { GifThumbnailProps, ThumbnailItem } from "./GifThumbnail";
export { GifLibrary } from "./GifLibrary";
export type { GifLibraryProps } from "./GifLibrary";
export {
  PERSONAL_DB_NAME,
  PERSONAL_DB_VERSION,
  PERSONAL_STORE,
  addPersonalGif,
  deletePersonalGif,
  listPersonalGifs,
  openPersonalDb,
  personalGifToFile,
  personalSelectionKey,
  runPersonalTransaction,
  validateGifTitle,
} from "./personalStore";
export type { PersonalGif } from "./personalStore";
export { PersonalGifLibrary } from "./PersonalGifLibrary";
export type { PersonalGifLibraryProps } from "./PersonalGifLibrary";
