// Starting and stopping the keyboard's LED stream. Every start, stop and connection loss raises
// a generation counter; a start acts only if nothing raised it while the stream was coming up,
// and otherwise hands the keyboard back at once.
import { useRef, useState, type RefObject } from "react";
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import type { Rgb } from "../../keyboards/models";
import { toast } from "../../kit";
import type { PreviewMode } from "../engine";
import { failureText } from "./failureText";

export type OutputMode = Exclude<PreviewMode, "none">;

export interface LedOutputConnection {
  beginStream(): Promise<void>;
  stop(): Promise<void>;
}

export interface LedOutputOptions {
  connection: LedOutputConnection;
  snapshot: ConnectionEvent;
  // Cleared when the workspace closes.
  mounted: RefObject<boolean>;
  // Whether the workspace has what the mode shows (a picture, a slot under test).
  canShow: (mode: OutputMode) => boolean;
}

const RED: Rgb = [255, 0, 0];

export function useLedOutput({ connection, snapshot, mounted, canShow }: LedOutputOptions) {
  const [mode, setMode] = useState<PreviewMode>("none");
  const [playing, setPlaying] = useState(false);
  const [color, setColor] = useState<Rgb>(RED);
  const [starting, setStarting] = useState(false);
  const generation = useRef(0);
  // The generation of the start in progress, if any.
  const pendingStart = useRef<number | undefined>(undefined);
  const latest = useRef({ snapshot, canShow });
  latest.current = { snapshot, canShow };

  const stopOutput = async (): Promise<void> => {
    generation.current += 1;
    setMode("none");
    setPlaying(false);
    try {
      await connection.stop();
    } catch (error) {
      if (mounted.current) toast.error(failureText(error, "Chưa dừng được đèn."));
    }
  };

  const startOutput = async (next: OutputMode, startColor?: Rgb): Promise<void> => {
    if (!latest.current.snapshot.connected || pendingStart.current !== undefined) return;
    if (!latest.current.canShow(next)) return;
    const mine = ++generation.current;
    pendingStart.current = mine;
    setStarting(true);
    try {
      await connection.beginStream();
      if (!mounted.current || generation.current !== mine) {
        await connection.stop();
        return;
      }
      if (startColor) setColor(startColor);
      setMode(next);
      setPlaying(next === "gif");
    } catch (error) {
      if (mounted.current) toast.error(failureText(error, "Không phát được đèn."));
    } finally {
      if (pendingStart.current === mine) {
        pendingStart.current = undefined;
        if (mounted.current) setStarting(false);
      }
    }
  };

  // The keyboard went away: its stream is gone, so nothing is stopped; a pending start gives up.
  const connectionLost = () => {
    generation.current += 1;
    pendingStart.current = undefined;
    setMode("none");
    setPlaying(false);
    setStarting(false);
  };

  return {
    mode,
    playing,
    setPlaying,
    color,
    starting,
    isStarting: () => pendingStart.current !== undefined,
    stopOutput,
    startOutput,
    connectionLost,
  };
}
