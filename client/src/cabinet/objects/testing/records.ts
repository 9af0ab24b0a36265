import type { Lift, ServiceObject } from "../model";

export function anObject(overrides: Partial<ServiceObject> = {}): ServiceObject {
  return {
    id: "o1",
    title: "Ленина, 1",
    address: "г. Томск, ул. Ленина, 1",
    lat: null,
    lon: null,
    houseGuid: null,
    geoPrecision: null,
    buildingsCount: 0,
    entrancesCount: 0,
    cityId: null,
    districtId: null,
    images: [],
    videos: [],
    liftsCount: 0,
    workingLiftsCount: 0,
    ...overrides,
  };
}

export function aLift(overrides: Partial<Lift> = {}): Lift {
  return {
    id: "l1",
    objectId: "o1",
    location: null,
    entrance: null,
    modelName: null,
    factoryNumber: null,
    registrationNumber: null,
    kind: null,
    stopsCount: 0,
    capacity: 0,
    nextServiceDate: null,
    decommissionedAt: null,
    ...overrides,
  };
}
