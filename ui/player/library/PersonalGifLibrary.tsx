import { Check, Loader2, Trash2 } from "lucide-react";
import { memo, useEffect, useId, useMemo, useRef, useState } from "react";
import { translate } from "../../i18n";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  darkPalette,
  dialogFocusRing,
  mergeClassNames,
  toast,
} from "../../kit";
import { GifThumbnail } from "./GifThumbnail";
import {
  deletePersonalGif,
  listPersonalGifs,
  personalGifToFile,
  personalSelectionKey,
  type PersonalGif,
} from "./personalStore";
import { NO_MATCHING_GIF_TEXT, matchesSearch } from "./search";

export interface PersonalGifLibraryProps {
  /** Any value; a change reloads the list (after an import). */
  revision: unknown;
  disabled: boolean;
  /** The placement key of the open picture, if any. */
  selectedKey?: string | null | undefined;
  /** Called with the stored GIF as a file. */
  onSelect: (file: File) => void;
}

/**
 * The listed records, keeping the one already held for each id: a stored record never changes,
 * so its card keeps its thumbnail instead of decoding the same bytes again after every import.
 */
function keepHeldRecords(held: readonly PersonalGif[], listed: readonly PersonalGif[]): PersonalGif[] {
  const byId = new Map(held.map((record) => [record.id, record]));
  return listed.map((record) => byId.get(record.id) ?? record);
}

interface PersonalGifCardProps {
  record: PersonalGif;
  hidden: boolean;
  selected: boolean;
  locked: boolean;
  onSelect: (file: File) => void;
  onMark: (record: PersonalGif) => void;
}

// One stored GIF. Drawn again only when its own properties change: a search redraws the cards it
// hides or shows, not the whole grid.
const PersonalGifCard = memo(function PersonalGifCard({ record, hidden, selected, locked, onSelect, onMark }: PersonalGifCardProps) {
  return (
    <div hidden={hidden} className="flex flex-col gap-1 rounded-md border border-border p-1.5">
      <button
        type="button"
        aria-label={translate("Chọn GIF {0}", [record.title])}
        aria-pressed={selected}
        disabled={locked}
        onClick={() => onSelect(personalGifToFile(record))}
        className="relative flex flex-col gap-1 rounded-sm text-left transition-colors hover:bg-accent focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:pointer-events-none disabled:opacity-50"
      >
        <GifThumbnail
          item={{ filename: record.file.name, title: record.title, width: record.width, height: record.height }}
          blob={record.file}
        />
        <span className="truncate text-xs font-medium" title={record.title}>
          {record.title}
        </span>
        {selected && (
          <Check className="absolute right-1 top-1 size-4 rounded-full bg-primary p-0.5 text-primary-foreground" aria-hidden="true" />
        )}
      </button>
      <Button
        size="sm"
        variant="ghost"
        textSize="compact"
        aria-label={translate("Xóa GIF {0}", [record.title])}
        disabled={locked}
        onClick={() => onMark(record)}
        className="h-7 justify-start px-2"
      >
        <Trash2 aria-hidden="true" />
        {translate("Xóa")}
      </Button>
    </div>
  );
});

// The GIFs the user stored on this computer: listed newest first, searched, opened and deleted.
export function PersonalGifLibrary({ revision, disabled, selectedKey, onSelect }: PersonalGifLibraryProps) {
  const [records, setRecords] = useState<PersonalGif[]>([]);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [retry, setRetry] = useState(0);
  const [marked, setMarked] = useState<PersonalGif | null>(null);
  const [deleting, setDeleting] = useState(false);
  // The state above lags a render behind a quick second press; this does not.
  const deletingNow = useRef(false);
  // Set when the marked GIF was deleted, so that closing the confirmation does not look for its button.
  const deleted = useRef(false);
  const searchInput = useRef<HTMLInputElement>(null);
  const headingId = useId();
  const searchId = useId();

  useEffect(() => {
    let current = true;
    setLoading(true);
    setFailed(false);
    listPersonalGifs()
      .then(
        (list) => {
          if (current) setRecords((held) => keepHeldRecords(held, list));
        },
        () => {
          if (current) setFailed(true);
        },
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [revision, retry]);

  const shown = useMemo(() => {
    const searchable = records.map((record) => ({
      record,
      title: record.title,
      description: "",
      filename: record.file.name,
      tags: [],
    }));
    return new Set(matchesSearch(searchable, search).map(({ record }) => record.id));
  }, [records, search]);

  async function confirmDelete() {
    const record = marked;
    if (!record || deletingNow.current) return;
    deletingNow.current = true;
    setDeleting(true);
    try {
      await deletePersonalGif(record.id);
      setRecords((list) => list.filter((item) => item.id !== record.id));
      deleted.current = true;
      setMarked(null);
      toast.success(translate("Đã xóa GIF khỏi thư viện cá nhân."));
    } catch {
      toast.error(translate("Không xóa được GIF. Hãy thử lại."));
    } finally {
      deletingNow.current = false;
      setDeleting(false);
    }
  }

  const locked = disabled || deleting;
  let status;
  if (loading) {
    status = (
      <div role="status" className="flex items-center gap-2 py-4 text-control text-muted-foreground">
        <Loader2 className="size-4 animate-spin" aria-hidden="true" />
        {translate("Đang tải…")}
      </div>
    );
  } else if (failed) {
    status = (
      <div role="alert" className="flex flex-wrap items-center gap-3 rounded-md border border-destructive-border bg-destructive-soft p-3 text-control text-destructive">
        <span>{translate("Không đọc được thư viện cá nhân. Hãy thử lại.")}</span>
        <Button size="sm" variant="outline" onClick={() => setRetry((count) => count + 1)}>
          {translate("Thử tải lại")}
        </Button>
      </div>
    );
  } else if (records.length === 0) {
    status = (
      <p role="status" className="text-control text-muted-foreground">
        {translate("Chưa có GIF cá nhân.")}
      </p>
    );
  } else if (shown.size === 0) {
    status = (
      <p role="status" className="text-control text-muted-foreground">
        {translate(NO_MATCHING_GIF_TEXT)}
      </p>
    );
  }

  // The grid stays while the list is read again (after an import) and its cards while the search
  // leaves them out, hidden, so that every card keeps its thumbnail.
  const body = (
    <>
      {status}
      <div hidden={loading || failed} className="grid max-h-[20rem] grid-cols-2 gap-2 overflow-y-auto pr-1">
        {records.map((record) => (
          <PersonalGifCard
            key={record.id}
            record={record}
            hidden={!shown.has(record.id)}
            selected={personalSelectionKey(record) === selectedKey}
            locked={locked}
            onSelect={onSelect}
            onMark={setMarked}
          />
        ))}
      </div>
    </>
  );

  return (
    <section aria-labelledby={headingId} className="space-y-3">
      <h2 id={headingId} className="text-sm font-semibold">
        {translate("Thư viện cá nhân")} ({records.length})
      </h2>
      <p className="text-xs text-muted-foreground">
        {translate("GIF được lưu trên máy này. Chọn GIF từ máy để nhập vào thư viện.")}
      </p>
      <label htmlFor={searchId} className="sr-only">
        {translate("Tìm GIF cá nhân")}
      </label>
      <Input
        ref={searchInput}
        id={searchId}
        type="search"
        value={search}
        placeholder={translate("Tìm GIF cá nhân")}
        onChange={(event) => setSearch(event.target.value)}
        className="h-9 text-control"
      />
      {body}
      <Dialog
        open={marked !== null}
        onOpenChange={(open) => {
          if (!open && !deletingNow.current) setMarked(null);
        }}
      >
        <DialogContent
          style={darkPalette}
          className={mergeClassNames("text-foreground", dialogFocusRing)}
          onCloseAutoFocus={(event) => {
            // The deleted GIF's button is gone with it: focus goes to the library's search field.
            if (!deleted.current) return;
            deleted.current = false;
            event.preventDefault();
            searchInput.current?.focus();
          }}
          onEscapeKeyDown={(event) => deleting && event.preventDefault()}
          onInteractOutside={(event) => deleting && event.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>{translate("Xóa GIF cá nhân?")}</DialogTitle>
            <DialogDescription>
              {translate("Xóa “{0}” khỏi thư viện trên máy này? Tệp gốc không bị xóa.", [marked?.title ?? ""])}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" disabled={deleting} onClick={() => setMarked(null)}>
              {translate("Hủy")}
            </Button>
            <Button disabled={deleting} onClick={() => void confirmDelete()}>
              {deleting && <Loader2 className="animate-spin" aria-hidden="true" />}
              {translate("Xóa")}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </section>
  );
}
