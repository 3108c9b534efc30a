// The map of a user's memos that carry a location: clustered pins on tiles of the build's tile source,
// a popup per memo. Loaded on demand with leaflet; tiles that fail to load stay blank squares.
import { useEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { State } from "@quorvale/proto";
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import "leaflet.markercluster/dist/MarkerCluster.css";
import { API_BASE_URL } from "../../api/config";
import { memoServiceClient } from "../../api/services/memo";
import type { MapTileSettings } from "../../api/buildSetting";
import { useIsDarkTheme } from "../../boards/board";
import { Spinner } from "../../frame/Spinner";
import { CLUSTER_RADIUS_PX, FIT_PADDING_PX, MAP_HEIGHT_PX, WORLD_VIEW, creatorIdOf, locatedMemos, popupDate, tileTemplate, type LocatedMemo } from "./rules";

declare const __QV_MAP_TILES__: MapTileSettings | undefined;
const TILES: MapTileSettings = typeof __QV_MAP_TILES__ === "object" && __QV_MAP_TILES__ ? __QV_MAP_TILES__ : { light: "", dark: "", attribution: "" };

// The cluster plugin extends the global L of the classic script build.
const clusterPlugin = (async () => {
  (globalThis as { L?: typeof L }).L = L;
  await import("leaflet.markercluster");
})();

const PIN_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 24 24" fill="#f97316" stroke="#ffffff" stroke-width="1.5"><path d="M12 22s7-6.1 7-12a7 7 0 1 0-14 0c0 5.9 7 12 7 12z"/><circle cx="12" cy="10" r="2.6" fill="#ffffff" stroke="none"/></svg>';

const pinIcon = () => L.divIcon({ html: PIN_SVG, className: "memo-map-pin", iconSize: [28, 28], iconAnchor: [14, 27], popupAnchor: [0, -24] });

const clusterIcon = (cluster: L.MarkerCluster) =>
  L.divIcon({
    html: `<div class="custom-marker-cluster" style="width:32px;height:32px;border-radius:9999px;display:flex;align-items:center;justify-content:center;background:var(--primary,#2563eb);color:var(--primary-foreground,#fff);font-size:12px;font-weight:600;box-shadow:0 1px 4px rgba(0,0,0,.3)">${cluster.getChildCount()}</div>`,
    className: "",
    iconSize: [32, 32],
  });

/** A popup's content, built as elements: the snippet is the memo's text and goes in as text only. */
function popupContent(memo: LocatedMemo, locale: string, viewDetail: string, open: (path: string) => void): HTMLElement {
  const box = document.createElement("div");
  box.className = "memo-map-popup";
  box.dataset.uid = memo.uid;
  box.style.width = "12rem";
  const date = document.createElement("div");
  date.style.cssText = "font-size:12px;opacity:.7";
  date.textContent = popupDate(memo.displayTime, locale);
  const link = document.createElement("a");
  link.href = `/m/${encodeURIComponent(memo.uid)}`;
  link.textContent = viewDetail;
  link.style.cssText = "font-size:12px";
  link.addEventListener("click", (e) => {
    e.preventDefault();
    open(`/m/${encodeURIComponent(memo.uid)}`);
  });
  const text = document.createElement("div");
  text.className = "memo-map-snippet";
  text.style.cssText = "margin-top:4px;font-size:13px;display:-webkit-box;-webkit-line-clamp:3;-webkit-box-orient:vertical;overflow:hidden;white-space:pre-wrap";
  text.textContent = memo.snippet || "No content";
  box.append(date, link, text);
  return box;
}

export default function MemoMap({ creator, className }: { creator: string; className?: string }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const dark = useIsDarkTheme();
  const creatorId = creatorIdOf(creator);
  // The server's copy: the local mirror keeps no locations.
  const query = useQuery({
    queryKey: ["memo-map", creator],
    queryFn: async () =>
      (await memoServiceClient.listMemos({ state: State.NORMAL, orderBy: "display_time desc", pageSize: 1000, filter: `creator_id == ${creatorId}` })).memos,
    enabled: !!creatorId,
  });
  const located = useMemo(() => locatedMemos(query.data ?? []), [query.data]);
  const boxRef = useRef<HTMLDivElement>(null);
  const mapRef = useRef<L.Map | null>(null);
  const clusterRef = useRef<L.MarkerClusterGroup | null>(null);
  const tilesRef = useRef<L.TileLayer | null>(null);
  const loading = query.isPending && !!creatorId;

  // The map itself, once its box exists.
  useEffect(() => {
    const box = boxRef.current;
    if (!box || loading) return;
    let cancelled = false;
    const map = L.map(box, { center: WORLD_VIEW.center, zoom: WORLD_VIEW.zoom, scrollWheelZoom: true, attributionControl: false });
    mapRef.current = map;
    const mark = () => {
      const c = map.getCenter();
      box.dataset.zoom = String(map.getZoom());
      box.dataset.center = `${c.lat.toFixed(4)},${c.lng.toFixed(4)}`;
    };
    map.on("moveend zoomend", mark);
    mark();
    void clusterPlugin.then(() => {
      if (cancelled) return;
      clusterRef.current = L.markerClusterGroup({
        maxClusterRadius: CLUSTER_RADIUS_PX,
        chunkedLoading: true,
        spiderfyOnMaxZoom: true,
        showCoverageOnHover: false,
        iconCreateFunction: clusterIcon,
      }).addTo(map);
      box.dispatchEvent(new Event("memo-map-ready"));
    });
    return () => {
      cancelled = true;
      map.remove();
      mapRef.current = null;
      clusterRef.current = null;
      tilesRef.current = null;
    };
  }, [loading]);

  // Tiles of the theme's template.
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const layer = L.tileLayer(tileTemplate(TILES, dark, API_BASE_URL), { maxZoom: 19, crossOrigin: true }).addTo(map);
    tilesRef.current = layer;
    return () => {
      layer.remove();
    };
  }, [dark, loading]);

  // Markers, and the view fitted to them whenever the located memos change.
  useEffect(() => {
    const box = boxRef.current;
    if (!box || loading) return;
    const place = () => {
      const map = mapRef.current;
      const group = clusterRef.current;
      if (!map || !group) return false;
      group.clearLayers();
      const viewDetail = t("memo.view-detail");
      const markers = located.map((m) =>
        L.marker([m.lat, m.lng], { icon: pinIcon() }).bindPopup(() => popupContent(m, i18n.language, viewDetail, (p) => navigate(p)), { closeButton: false, minWidth: 192, maxWidth: 192 }),
      );
      group.addLayers(markers);
      if (located.length) map.fitBounds(L.latLngBounds(located.map((m) => [m.lat, m.lng] as [number, number])), { padding: [FIT_PADDING_PX, FIT_PADDING_PX] });
      box.dataset.markers = String(located.length);
      return true;
    };
    if (place()) return;
    const onReady = () => place();
    box.addEventListener("memo-map-ready", onReady, { once: true });
    return () => box.removeEventListener("memo-map-ready", onReady);
  }, [located, loading, t, i18n.language, navigate]);

  if (loading) {
    return (
      <div data-testid="memo-map" data-state="loading" className={`flex items-center justify-center ${className ?? ""}`} style={{ height: MAP_HEIGHT_PX }}>
        <Spinner />
      </div>
    );
  }
  return (
    <div className={className}>
      <div className="relative h-full overflow-hidden rounded-xl border border-border" style={{ minHeight: MAP_HEIGHT_PX }}>
        <div ref={boxRef} data-testid="memo-map" data-state={located.length ? "ready" : "empty"} className="h-full w-full" />
        {located.length === 0 && (
          <div data-testid="memo-map-empty" className="pointer-events-none absolute inset-0 z-[500] flex items-center justify-center">
            <span className="rounded-md bg-background/90 px-3 py-1.5 text-sm text-muted-foreground shadow">No location data found</span>
          </div>
        )}
      </div>
      {TILES.attribution && <p className="mt-1 truncate text-xs text-muted-foreground">{TILES.attribution}</p>}
    </div>
  );
}
