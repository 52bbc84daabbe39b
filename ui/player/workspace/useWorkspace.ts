// The workspace's state and operations: the open picture and its placement, the model's profile,
// the playback settings, and the LED output (ledOutput.ts) with the calibration state.
import { useCallback, useEffect, useRef, useState } from "react";
import { describeError, translate } from "../../i18n";
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import type { KeyboardModel } from "../../keyboards/models";
import { toast } from "../../kit";
import { useCalibration } from "../calibration";
import { MAX_FILE_BYTES, closeAnimation, decodeImage, readBodyWithLimit, type DecodedAnimation } from "../decode";
import type { PreviewConnection, PreviewModel } from "../engine";
import {
  addPersonalGif,
  catalogGifUrl,
  gifFitsModel,
  personalGifToFile,
  validateGifTitle,
  type CatalogItem,
} from "../library";
import {
  DEFAULT_PLACEMENT,
  newProfile,
  placementKey,
  readStoredProfile,
  savedPlacement,
  withPlacement,
  writeStoredProfile,
  type KeyboardProfile,
  type Placement,
} from "../placement";
import { failureText, isAbort } from "./failureText";
import { useLedOutput } from "./ledOutput";
import { downloadProfile, readProfileUpload } from "./profileTransfer";

// What the workspace needs of the keyboard connection.
export interface WorkspaceConnection extends PreviewConnection {
  readonly connected: boolean;
  beginStream(): Promise<void>;
  stop(): Promise<void>;
}

export interface WorkspaceProps {
  connection: WorkspaceConnection;
  snapshot: ConnectionEvent;
  keyboard: KeyboardModel;
}

const PROFILE_UNREADABLE = "Cấu hình đã lưu không đọc được. Đang dùng bảng LED gốc.";
const STORAGE_WRITE_FAILED = "Đã áp dụng tạm nhưng chưa lưu được trên trình duyệt. Bạn có thể xuất cấu hình ra file.";

function isGifFile(file: File): boolean {
  return /\.gif$/i.test(file.name) || file.type === "image/gif";
}

function storage(): Storage {
  return window.localStorage;
}

export function useWorkspace({ connection, snapshot, keyboard }: WorkspaceProps) {
  const [animation, setAnimation] = useState<DecodedAnimation | null>(null);
  const [pictureKey, setPictureKey] = useState("");
  const [placement, setPlacement] = useState<Placement>(() => ({ ...DEFAULT_PLACEMENT }));
  const [profile, setProfileState] = useState<KeyboardProfile>(() => newProfile(keyboard));
  const [brightness, setBrightness] = useState(100);
  const [speed, setSpeed] = useState(1);
  const [imageView, setImageView] = useState(true);
  const [decoding, setDecoding] = useState(false);
  const [progress, setProgress] = useState(0);
  const [downloading, setDownloading] = useState(false);
  const [importFile, setImportFile] = useState<File | null>(null);
  const [importName, setImportName] = useState("");
  const [importError, setImportError] = useState("");
  const [libraryRevision, setLibraryRevision] = useState(0);
  const [clockFallback, setClockFallback] = useState(false);

  // Not rendered: read by operations that finish after later renders.
  const mounted = useRef(true);
  const importing = useRef(false);
  const decodeControl = useRef<AbortController | undefined>(undefined);
  const downloadControl = useRef<AbortController | undefined>(undefined);
  const animationNow = useRef<DecodedAnimation | null>(null);
  const profileNow = useRef(profile);
  const slotNow = useRef<number | null>(null);

  const setProfile = (next: KeyboardProfile) => {
    profileNow.current = next;
    setProfileState(next);
  };

  const output = useLedOutput({
    connection,
    snapshot,
    mounted,
    canShow: (mode) =>
      (mode !== "gif" || animationNow.current !== null) && (mode !== "calibration" || slotNow.current !== null),
  });
  const { mode, playing, setPlaying, color, starting, stopOutput, startOutput } = output;

  // Applies the profile, then stores it; false when storing failed.
  const saveProfile = (next: KeyboardProfile): boolean => {
    setProfile(next);
    try {
      writeStoredProfile(storage(), next, keyboard);
      return true;
    } catch {
      toast.error(translate(STORAGE_WRITE_FAILED));
      return false;
    }
  };

  const calibration = useCalibration({
    keyboard,
    profile,
    stopOutput,
    startCalibration: () => startOutput("calibration"),
    saveProfile,
  });
  slotNow.current = calibration.state.testSlot;

  // Connection loss: the keyboard's stream is gone, so nothing is stopped; late starts give up.
  const calibrationNow = useRef(calibration);
  calibrationNow.current = calibration;
  const outputNow = useRef(output);
  outputNow.current = output;
  useEffect(() => {
    let wasConnected = connection.connected;
    return connection.subscribe((event) => {
      const lost = wasConnected && !event.connected;
      wasConnected = event.connected;
      if (!lost) return;
      outputNow.current.connectionLost();
      calibrationNow.current.closeWithoutStop();
    });
  }, [connection]);

  // Mount: the stored profile is read after the first paint; unmount gives the keyboard back.
  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => {
      try {
        const stored = readStoredProfile(storage(), keyboard);
        if (stored) setProfile(stored);
      } catch {
        toast.error(translate(PROFILE_UNREADABLE));
      }
    }, 0);
    return () => {
      clearTimeout(timer);
      mounted.current = false;
      decodeControl.current?.abort();
      downloadControl.current?.abort();
      connection.stop().catch(() => undefined);
      closeAnimation(animationNow.current);
      animationNow.current = null;
    };
  }, [connection, keyboard]);

  // Opens a picture; with a title it is first stored in the personal library. True on success.
  const openImage = async (file: File, title?: string): Promise<boolean> => {
    decodeControl.current?.abort();
    const control = new AbortController();
    decodeControl.current = control;
    setDecoding(true);
    setProgress(0);
    let decoded: DecodedAnimation | null = null;
    let adopted = false;
    try {
      await stopOutput();
      decoded = await decodeImage(file, control.signal, (percent) => {
        if (decodeControl.current === control && mounted.current) setProgress(percent);
      });
      if (control.signal.aborted || !mounted.current) return false;
      let record: File = file;
      if (title !== undefined) {
        try {
          const stored = await addPersonalGif(file, title, decoded.width, decoded.height, keyboard.id);
          record = personalGifToFile(stored);
        } catch {
          throw new Error("Không lưu được GIF trên máy. Hãy kiểm tra dung lượng trống và thử lại.");
        }
        if (control.signal.aborted || !mounted.current) return false;
        decoded.name = record.name;
        setLibraryRevision((revision) => revision + 1);
      }
      const key = placementKey(record);
      setPictureKey(key);
      setPlacement({ ...(savedPlacement(profileNow.current, key) ?? DEFAULT_PLACEMENT) });
      closeAnimation(animationNow.current);
      animationNow.current = decoded;
      adopted = true;
      setAnimation(decoded);
      setPlaying(true);
      toast.success(translate("Đã mở {0}. Bạn có thể căn ảnh trước khi phát đèn.", [record.name]));
      return true;
    } catch (error) {
      if (!isAbort(error, control.signal) && mounted.current) toast.error(failureText(error, "Không đọc được ảnh."));
      return false;
    } finally {
      if (!adopted) closeAnimation(decoded);
      if (decodeControl.current === control && mounted.current) setDecoding(false);
      if (decodeControl.current === control) decodeControl.current = undefined;
    }
  };

  const busy = decoding || downloading;
  const busyNow = useRef(false);
  busyNow.current = busy;

  // A file from disk: a GIF goes to the personal library under a name the user confirms first.
  const chooseFile = (file: File) => {
    if (isGifFile(file)) {
      setImportName(file.name.replace(/\.gif$/i, "").slice(0, 100));
      setImportError("");
      setImportFile(file);
    } else {
      void openImage(file);
    }
  };

  const submitImport = async () => {
    const file = importFile;
    if (!file || importing.current || busyNow.current || output.isStarting()) return;
    let title: string;
    try {
      title = validateGifTitle(importName);
    } catch {
      setImportError("Tên GIF cần có từ 1 đến 100 ký tự.");
      return;
    }
    importing.current = true;
    try {
      const opened = await openImage(file, title);
      if (opened) setImportFile(null);
      else if (mounted.current) setImportError("Chưa nhập được GIF. Hãy kiểm tra tệp và thử lại.");
    } finally {
      importing.current = false;
    }
  };

  const cancelImport = () => {
    if (!importing.current) setImportFile(null);
  };

  const selectCatalogItem = async (item: CatalogItem) => {
    if (!gifFitsModel(item, keyboard.id)) return;
    if (downloadControl.current || busyNow.current || output.isStarting()) return;
    const control = new AbortController();
    downloadControl.current = control;
    setDownloading(true);
    try {
      const response = await fetch(catalogGifUrl(item.filename), { signal: control.signal });
      if (!response.ok) throw new Error("Không tải được GIF. Bạn thử chọn lại nhé.");
      const body = await readBodyWithLimit(response, control.signal, MAX_FILE_BYTES);
      if (control.signal.aborted || !mounted.current) return;
      // Modification time 0: the same download finds its saved placement again.
      await openImage(new File([body], item.filename, { type: "image/gif", lastModified: 0 }));
    } catch (error) {
      if (!isAbort(error, control.signal) && mounted.current) toast.error(failureText(error, "Không tải được GIF."));
    } finally {
      if (downloadControl.current === control) {
        downloadControl.current = undefined;
        if (mounted.current) setDownloading(false);
      }
    }
  };

  const preview = async () => {
    await stopOutput();
    if (mounted.current) setPlaying(true);
  };

  const savePlacement = () => {
    if (!pictureKey) return;
    let next: KeyboardProfile;
    try {
      next = withPlacement(profileNow.current, pictureKey, placement);
    } catch (error) {
      toast.error(describeError(error));
      return;
    }
    if (saveProfile(next)) toast.success(translate("Đã lưu căn chỉnh riêng cho GIF này."));
  };

  const importProfile = async (file: File) => {
    try {
      const imported = await readProfileUpload(file, keyboard);
      await stopOutput();
      if (saveProfile(imported)) toast.success(translate("Đã nhập cấu hình LED."));
      if (animationNow.current && pictureKey) {
        setPlacement({ ...(savedPlacement(imported, pictureKey) ?? DEFAULT_PLACEMENT) });
      }
    } catch (error) {
      toast.error(failureText(error, "Tệp cấu hình không hợp lệ."));
    }
  };

  // The profile as a file, with the unsaved working placement of the open picture in it. When the
  // working placement cannot go in (a new picture on a profile that holds the most placements a
  // profile may), the file holds what is saved.
  const exportProfile = () => {
    const saved = profileNow.current;
    let working = saved;
    if (animationNow.current && pictureKey) {
      try {
        working = withPlacement(saved, pictureKey, placement);
      } catch {
        working = saved;
      }
    }
    try {
      downloadProfile(working, keyboard);
    } catch (error) {
      toast.error(describeError(error));
    }
  };

  // The engine's callbacks stay the same across renders: a new one would rebuild the engine.
  const stopOutputRef = useRef(stopOutput);
  stopOutputRef.current = stopOutput;
  const onFailure = useCallback((text: string) => {
    void stopOutputRef.current();
    toast.error(describeError(text));
  }, []);
  const onClockFallback = useCallback(() => setClockFallback(true), []);

  const model: PreviewModel = {
    animation,
    placement,
    mapping: profile.mapping,
    brightness,
    speed,
    playing,
    mode,
    color,
    slot: calibration.state.testSlot,
    selectedKey: calibration.state.selectedKey,
    imageView,
  };

  return {
    keyboard,
    connection,
    snapshot,
    model,
    animation,
    pictureKey,
    placement,
    setPlacement,
    profile,
    brightness,
    setBrightness,
    speed,
    setSpeed,
    imageView,
    setImageView,
    playing,
    mode,
    decoding,
    progress,
    downloading,
    busy,
    starting,
    libraryRevision,
    clockFallback,
    calibration,
    importDialog: { file: importFile, name: importName, error: importError, setName: setImportName, setError: setImportError },
    stopOutput,
    startOutput,
    preview,
    openImage,
    chooseFile,
    submitImport,
    cancelImport,
    selectCatalogItem,
    savePlacement,
    importProfile,
    exportProfile,
    onFailure,
    onClockFallback,
  };
}

export type WorkspaceController = ReturnType<typeof useWorkspace>;
